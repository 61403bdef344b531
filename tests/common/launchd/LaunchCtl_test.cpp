// The launchd controller against recording doubles of the tools and the user
// database; property lists checked with Python's plistlib.
#include "common/launchd/LaunchCtl.h"

#include "macos/LaunchdTools.h"
#include "macos/ProcessRunner.h"
#include "support/RecordingSink.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"
#include "support/macos/FakeUserDatabase.h"
#include "support/macos/RecordingProcessRunner.h"
#include "support/macos/ScopedInstall.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

using testsupport::RecordingProcessRunner;
using Call = RecordingProcessRunner::Call;
using Type = ILaunchCtl::LaunchType;

constexpr const char* kLaunchctl = "/opt/quillon/launchctl";
constexpr const char* kSu = "/bin/su";

// Runs the controller with the process runner and the user database replaced, so a test sees which
// tools would have been called, with which arguments and in which order. A call takes the next
// queued result; with nothing queued it succeeds.
class LaunchCtlTest : public testing::Test {
protected:
    LaunchCtlTest() : _folders(_dir.path()) {
        // The launchctl command is a setting that outlives the fixture, so the destructor clears
        // it again for the tests that follow.
        macos::setLaunchctlCommand({kLaunchctl});
        // The first entry carries the uid of the test process, so home/root is the current user's
        // home whether or not the test runs as root. Entries ending in true are left out when an
        // agent is handled user by user, which leaves anna and bob, in this order.
        _users->users = {
            {"root", ::getuid(), _dir.file("home/root"), true},
            {"anna", 1000, _dir.file("home/anna"), false},
            {"_service", 250, "/var/empty", true},
            {"bob", 1001, _dir.file("home/bob"), false},
        };
    }
    ~LaunchCtlTest() override { macos::setLaunchctlCommand({}); }

    std::string systemFolder(const std::string& kind) { return _dir.file("Library/" + kind); }
    // Not part of the constructor, because several tests depend on these folders being absent. The
    // placeholder files exist only to have their parent folders created.
    void makeSystemFolders() {
        _dir.write("Library/LaunchDaemons/.keep", "");
        _dir.write("Library/LaunchAgents/.keep", "");
    }
    // These paths are put together here rather than asked from the controller, so a change of its
    // naming shows up. For the id "d" the file is com.kelvoro.remotesupport.daemon.d.plist in the
    // LaunchDaemons folder.
    std::string daemonPlist(const std::string& id) {
        return systemFolder("LaunchDaemons/com.kelvoro.remotesupport.daemon." + id + ".plist");
    }
    std::string agentPlist(const std::string& id) {
        return systemFolder("LaunchAgents/com.kelvoro.remotesupport.agent." + id + ".plist");
    }
    std::string userAgentPlist(const std::string& id) {
        return _dir.file("home/root/Library/LaunchAgents/com.kelvoro.remotesupport.agent." + id + ".plist");
    }

    // The property list as plistlib reads it, as sorted JSON.
    std::string parsed(const std::string& path) {
        // The parser really has to run, so this takes a newly created runner instead of the
        // installed double. Its call is not recorded, and a test can still expect an empty call
        // list after parsing.
        const auto result = macos::IProcessRunner::create()->run(
            "/usr/bin/python3",
            {"-c", "import json, plistlib, sys; print(json.dumps(plistlib.load(open(sys.argv[1], 'rb')), sort_keys=True))",
             path});
        EXPECT_EQ(result.status, 0) << path;
        return result.output;
    }

    static Call launchctl(const std::vector<std::string>& arguments) { return {kLaunchctl, arguments, false, {}}; }
    // su takes the whole command as one string for the user's login shell. Program and arguments
    // therefore reach it quoted inside a single argument, unlike the separate arguments of a
    // direct call.
    static Call su(const std::string& user, const std::string& command) {
        return {kSu, {"-", user, "-c", command}, false, {}};
    }

    std::vector<Call> calls() const { return _runner->calls(); }


    testsupport::TempDir _dir;
    testsupport::ScopedSystemFolders _folders;
    // Each double is declared before the installer that takes it, since members are initialized in
    // this order. Destruction runs the other way, so an installation ends before the fixture lets
    // go of its double.
    std::shared_ptr<RecordingProcessRunner> _runner = std::make_shared<RecordingProcessRunner>();
    testsupport::ScopedInstall<macos::IProcessRunner> _installedRunner{_runner};
    std::shared_ptr<testsupport::FakeUserDatabase> _users = std::make_shared<testsupport::FakeUserDatabase>();
    testsupport::ScopedInstall<macos::IUserDatabase> _installedUsers{_users};
};

TEST_F(LaunchCtlTest, LabelsAndPathsFollowTheUniqueId) {
    const auto attended = ILaunchCtl::Create("attended");
    EXPECT_EQ(attended->GetLaunchServicesConfigLabel(Type::Daemon), "com.kelvoro.remotesupport.daemon.attended");
    EXPECT_EQ(attended->GetLaunchServicesConfigLabel(Type::Agent), "com.kelvoro.remotesupport.agent.attended");
    // A value outside the enum is treated as an agent, not as an error.
    EXPECT_EQ(attended->GetLaunchServicesConfigLabel(static_cast<Type>(7)), "com.kelvoro.remotesupport.agent.attended");

    // An empty id is accepted: the label then ends in its dot, and the file name has two dots
    // before plist.
    LaunchCtl empty("");
    EXPECT_EQ(empty.GetLaunchServicesConfigLabel(Type::Daemon), "com.kelvoro.remotesupport.daemon.");
    EXPECT_EQ(empty.GetLaunchAgentPath(true), _dir.file("Library/LaunchAgents/com.kelvoro.remotesupport.agent..plist"));
    // With false the path lies in the home folder of the user whose uid the test runs as, here the
    // first entry.
    EXPECT_EQ(empty.GetLaunchAgentPath(false),
              _dir.file("home/root/Library/LaunchAgents/com.kelvoro.remotesupport.agent..plist"));
    // A label given by the caller is used as it stands, without prefix: "x" becomes x.plist.
    EXPECT_EQ(empty.GetLaunchServicesPath(Type::Daemon, "x", true), _dir.file("Library/LaunchDaemons/x.plist"));

    makeSystemFolders();
    ASSERT_TRUE(attended->RegisterDaemon("/Apps/Q.app/Contents/MacOS/q", "/Apps", {}));
    EXPECT_TRUE(testsupport::fileExists(daemonPlist("attended")));
    EXPECT_EQ(empty.RegisterAgent("/q", "/", {}, false), ILaunchCtl::RegisterAgentResult::RegisteredSystemWide);
    EXPECT_NE(parsed(agentPlist("")).find("\"Label\": \"com.kelvoro.remotesupport.agent.\""), std::string::npos);
    // Registering only writes files; launchd hears of them when they are loaded.
    EXPECT_TRUE(calls().empty());
}

TEST_F(LaunchCtlTest, PropertyListsHaveTheKeysOfTheirKind) {
    makeSystemFolders();
    LaunchCtl daemonCtl("X1");
    ASSERT_TRUE(daemonCtl.RegisterDaemon("/Apps/Q.app/Contents/MacOS/q", "/Apps/work dir",
                                         {"-Service", "-RegisteredProcess"}));
    // Sorted keys make the text comparable as a whole, so a missing or additional key fails too.
    // The program comes first in ProgramArguments and the given arguments follow it.
    EXPECT_EQ(parsed(daemonPlist("X1")),
              "{\"KeepAlive\": {\"Crashed\": true, \"SuccessfulExit\": false}, "
              "\"Label\": \"com.kelvoro.remotesupport.daemon.X1\", \"OnDemand\": false, "
              "\"ProgramArguments\": [\"/Apps/Q.app/Contents/MacOS/q\", \"-Service\", \"-RegisteredProcess\"], "
              "\"RunAtLoad\": true, \"WorkingDirectory\": \"/Apps/work dir\"}\n");

    for (const bool loginWindow : {false, true}) {
        const std::string id = loginWindow ? "withLogin" : "aquaOnly";
        LaunchCtl agentCtl(id);
        // The ampersand and angle brackets have a meaning in XML. The parsed text shows them
        // unchanged only if they were escaped when written.
        ASSERT_EQ(agentCtl.RegisterAgent("/Apps/ui & <more>", "/Apps", {}, loginWindow),
                  ILaunchCtl::RegisterAgentResult::RegisteredSystemWide);
        EXPECT_EQ(parsed(agentPlist(id)),
                  "{\"KeepAlive\": {\"Crashed\": true, \"SuccessfulExit\": false}, "
                  "\"Label\": \"com.kelvoro.remotesupport.agent." + id + "\", "
                  "\"LimitLoadToSessionType\": " + (loginWindow ? "[\"Aqua\", \"LoginWindow\"]" : "[\"Aqua\"]") +
                  ", \"OnDemand\": false, \"ProgramArguments\": [\"/Apps/ui & <more>\"], "
                  "\"RunAtLoad\": true, \"WorkingDirectory\": \"/Apps\"}\n");
    }
}

TEST_F(LaunchCtlTest, RegisterAgentRefusesWhenRegisteredAndFallsBackToTheUserFolder) {
    LaunchCtl ctl("id");
    // No system-wide LaunchAgents folder to write into: the user's own one is
    // created and used.
    EXPECT_FALSE(testsupport::fileExists(_dir.file("home/root/Library/LaunchAgents")));
    EXPECT_EQ(ctl.RegisterAgent("/q", "/", {"-RegisteredProcess"}, true),
              ILaunchCtl::RegisterAgentResult::RegisteredForUser);
    EXPECT_TRUE(testsupport::fileExists(userAgentPlist("id")));
    // The check covers the user's folder as well as the system-wide one, so the next attempt is
    // refused although the system-wide folder does not exist.
    EXPECT_TRUE(ctl.isAgentRegistered());
    EXPECT_EQ(ctl.RegisterAgent("/q", "/", {}, true), ILaunchCtl::RegisterAgentResult::AgentAlreadyRegistered);

    makeSystemFolders();
    ASSERT_TRUE(ctl.RegisterDaemon("/q", "/", {}));
    const std::string before = testsupport::readFile(userAgentPlist("id"));
    // Agent and daemon are both registered now, and the answer names the daemon: that check comes
    // first. The unchanged file and the absent system-wide one show that a refusal writes nothing.
    EXPECT_EQ(ctl.RegisterAgent("/other", "/", {}, false), ILaunchCtl::RegisterAgentResult::DaemonAlreadyRegistered);
    EXPECT_EQ(testsupport::readFile(userAgentPlist("id")), before);
    EXPECT_FALSE(testsupport::fileExists(agentPlist("id")));

    EXPECT_TRUE(calls().empty());
}

TEST_F(LaunchCtlTest, RegisterAgentFailsWhenNeitherFolderCanTakeIt) {
    // A plain file stands where the home folder should be, so no LaunchAgents folder can be
    // created below it. The system-wide folders were not made either, which leaves no place to
    // write to.
    _users->users[0].homeFolder = _dir.write("blocked", "a file where the home folder should be");
    LaunchCtl ctl("h");
    EXPECT_EQ(ctl.RegisterAgent("/q", "/", {}, true), ILaunchCtl::RegisterAgentResult::Failed);
    // This removes the entry with the test's own uid. A user without an entry has no home folder
    // to fall back to, which counts as the same failure.
    _users->users.erase(_users->users.begin());
    EXPECT_EQ(ctl.RegisterAgent("/q", "/", {}, true), ILaunchCtl::RegisterAgentResult::Failed);
}

TEST_F(LaunchCtlTest, AsANormalUserToolsRunOnceWithoutSu) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to become a normal user for a moment";
    }
    makeSystemFolders();
    // The temporary directory has to be open to other users, or the uid taken on below could not
    // reach the property list.
    ASSERT_EQ(::chmod(_dir.path().c_str(), 0755), 0);
    const std::string plist = _dir.write("Library/LaunchAgents/com.kelvoro.remotesupport.agent.u.plist", "");
    LaunchCtl ctl("u");
    // Only the real and effective uid change; the saved one stays 0, which is what allows the way
    // back to root. Until then the results are merely stored, since a failed ASSERT would return
    // from the test with the process still running as uid 1000.
    ASSERT_EQ(::setresuid(1000, 1000, 0), 0);
    const auto loaded = ctl.LoadAgent();
    _runner->queueResult(testsupport::toolResult(1));
    const auto refused = ctl.LoadAgent();
    // The file is root's: the job is removed but the file cannot be deleted.
    const bool unregistered = ctl.UnregisterAgent();
    ASSERT_EQ(::setresuid(0, 0, 0), 0);
    EXPECT_EQ(loaded, ILaunchCtl::LoadAgentResult::Loaded);
    EXPECT_EQ(refused, ILaunchCtl::LoadAgentResult::LoadFailed);
    EXPECT_FALSE(unregistered);
    EXPECT_TRUE(testsupport::fileExists(plist));
    // Neither load went through su, although the user database has visible users: going through
    // the users is left to root. The remove was sent even though deleting the file failed
    // afterwards.
    EXPECT_EQ(calls(), (std::vector<Call>{launchctl({"load", "-w", plist}), launchctl({"load", "-w", plist}),
                                          launchctl({"remove", "com.kelvoro.remotesupport.agent.u"})}));
}

TEST_F(LaunchCtlTest, SystemWideAgentWinsOverTheUsersOne) {
    makeSystemFolders();
    const std::string systemWide = _dir.write(
        "Library/LaunchAgents/com.kelvoro.remotesupport.agent.both.plist", "system");
    const std::string perUser = _dir.write(
        "home/root/Library/LaunchAgents/com.kelvoro.remotesupport.agent.both.plist", "user");
    // The same label exists in both folders. The system-wide file is the one to be loaded,
    // unloaded and deleted, until it is gone.
    LaunchCtl ctl("both");
    EXPECT_TRUE(ctl.isAgentRegistered());
    EXPECT_EQ(ctl.GetLaunchAgentPath(), systemWide);
    EXPECT_EQ(ctl.LoadAgent(), ILaunchCtl::LoadAgentResult::Loaded);
    EXPECT_TRUE(ctl.UnloadAgent(false));
    // Unloading calls launchctl directly with the path, also when the load before it went through
    // su.
    EXPECT_EQ(calls().back(), launchctl({"unload", systemWide}));
    EXPECT_TRUE(ctl.UnregisterAgent());
    EXPECT_FALSE(testsupport::fileExists(systemWide));
    EXPECT_TRUE(testsupport::fileExists(perUser));
    // One unregister deletes one file. The user's own file is now the one in effect, so a second
    // call would be needed to be rid of both.
    EXPECT_EQ(ctl.GetLaunchAgentPath(), perUser);
}

TEST_F(LaunchCtlTest, LoadAgentAsRootRunsSuForEveryVisibleUser) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "the per-user path is taken by root only";
    }
    makeSystemFolders();
    LaunchCtl ctl("users");
    // The file is looked for before the users are, so a missing one is reported without a single
    // call.
    EXPECT_EQ(ctl.LoadAgent(), ILaunchCtl::LoadAgentResult::PathNotFound);
    EXPECT_TRUE(calls().empty());

    const std::string plist = _dir.write("Library/LaunchAgents/com.kelvoro.remotesupport.agent.users.plist", "");
    // Each word is put in single quotes of its own, options included, so the shell passes all of
    // them on unchanged.
    const std::string command = "'" + std::string(kLaunchctl) + "' 'load' '-w' '" + plist + "'";
    _runner->queueResult(testsupport::toolResult(1));  // the first user's load fails
    EXPECT_EQ(ctl.LoadAgent(), ILaunchCtl::LoadAgentResult::CannotLoadForEveryUser);
    // The queued failure goes to anna, who comes first. bob is served all the same, and the result
    // tells that not every user was reached.
    EXPECT_EQ(calls(), (std::vector<Call>{su("anna", command), su("bob", command)}));

    EXPECT_EQ(ctl.LoadAgent(), ILaunchCtl::LoadAgentResult::Loaded);
    // Nothing is queued any more, so both loads succeed: two calls from before and two new ones
    // make four.
    EXPECT_EQ(calls().size(), 4u);

    // First anna goes at index 1, then bob at the end. Only entries marked true remain, so there
    // is nobody to load for: that is an error of its own, and the number of calls stays at four.
    _users->users.erase(_users->users.begin() + 1);
    _users->users.pop_back();
    EXPECT_EQ(ctl.LoadAgent(), ILaunchCtl::LoadAgentResult::CannotGetUsers);
    EXPECT_EQ(calls().size(), 4u);
}

TEST_F(LaunchCtlTest, PathsAreQuotedForTheUsersShell) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "the per-user path is taken by root only";
    }
    // The apostrophe would end a quoted string early, and the semicolon and $() would be run by a
    // shell if they stood outside quotes. The system-wide folders are missing, so this path ends
    // up in the command.
    _users->users = {{"root", 0, _dir.file("it's home; $(true)"), false}};
    LaunchCtl ctl("q");
    ASSERT_EQ(ctl.RegisterAgent("/q", "/", {}, false), ILaunchCtl::RegisterAgentResult::RegisteredForUser);
    EXPECT_EQ(ctl.LoadAgent(), ILaunchCtl::LoadAgentResult::Loaded);
    // Inside single quotes only the quote itself needs care: it is closed, an escaped quote is
    // added and a new one opened, turning it's into it'\''s. The semicolon and $(true) stay as
    // they are.
    const std::string quotedPlist =
        "'" + _dir.file("it'\\''s home; $(true)/Library/LaunchAgents/com.kelvoro.remotesupport.agent.q.plist") + "'";
    EXPECT_EQ(calls(), (std::vector<Call>{su("root", "'" + std::string(kLaunchctl) + "' 'load' '-w' " + quotedPlist)}));
}

TEST_F(LaunchCtlTest, RemovingAndUnregisteringAgentsReachesEveryVisibleUser) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "the per-user path is taken by root only";
    }
    makeSystemFolders();
    LaunchCtl ctl("gone");
    // Without a property list there is nothing to unregister, and no user's launchd is asked.
    EXPECT_FALSE(ctl.UnregisterAgent());
    EXPECT_TRUE(calls().empty());

    const std::string plist = _dir.write("Library/LaunchAgents/com.kelvoro.remotesupport.agent.gone.plist", "");
    EXPECT_TRUE(ctl.UnregisterAgent());
    EXPECT_FALSE(testsupport::fileExists(plist));
    const std::string command = "'" + std::string(kLaunchctl) + "' 'remove' 'com.kelvoro.remotesupport.agent.gone'";
    // remove goes by the label, not by the path, so the command does not depend on which folder
    // held the file.
    EXPECT_EQ(calls(), (std::vector<Call>{su("anna", command), su("bob", command)}));

    // A job that was not loaded for a user is gone as well; one that
    // launchctl did not remove may still run: the file goes, but the agent
    // is not reported gone.
    for (const int status : {macos::kLaunchctlNoSuchJob, 3}) {
        SCOPED_TRACE(status);
        // The previous round has deleted the file, and without it the call would return before
        // reaching the queued results.
        _dir.write("Library/LaunchAgents/com.kelvoro.remotesupport.agent.gone.plist", "");
        // The first result is for anna, the second for bob, so the status under test belongs to
        // the last user. With 3 the agent is not reported gone, although anna's job was removed.
        _runner->queueResult(testsupport::toolResult(0));
        _runner->queueResult(testsupport::toolResult(status));
        EXPECT_EQ(ctl.UnregisterAgent(), status == macos::kLaunchctlNoSuchJob);
        EXPECT_FALSE(testsupport::fileExists(plist));
    }
}

TEST_F(LaunchCtlTest, DaemonLoadUnloadAndUnregister) {
    makeSystemFolders();
    LaunchCtl ctl("d");
    EXPECT_FALSE(ctl.isDaemonRegistered());
    // Without a property list both calls fail before a tool is started, which the empty call list
    // confirms.
    EXPECT_FALSE(ctl.LoadDaemon());
    EXPECT_FALSE(ctl.UnloadDaemon(true));
    EXPECT_TRUE(calls().empty());

    ASSERT_TRUE(ctl.RegisterDaemon("/q", "/", {}));
    const std::string plist = daemonPlist("d");
    EXPECT_TRUE(ctl.isDaemonRegistered());
    EXPECT_TRUE(ctl.LoadDaemon());
    // A non-zero exit status counts as a failed load, even for a daemon that was loaded just
    // before.
    _runner->queueResult(testsupport::toolResult(5));
    EXPECT_FALSE(ctl.LoadDaemon());
    EXPECT_EQ(calls(), (std::vector<Call>{launchctl({"load", "-w", plist}), launchctl({"load", "-w", plist})}));

    // A failed unload still deletes the property list when asked to.
    _runner->queueResult(testsupport::toolResult(1));
    EXPECT_FALSE(ctl.UnloadDaemon(true));
    EXPECT_FALSE(testsupport::fileExists(plist));
    EXPECT_EQ(calls().back(), launchctl({"unload", plist}));

    // The failed unload has deleted the file, so the daemon has to be registered again before the
    // next steps.
    ASSERT_TRUE(ctl.RegisterDaemon("/q", "/", {}));
    EXPECT_TRUE(ctl.UnloadDaemon(false));
    EXPECT_TRUE(testsupport::fileExists(plist));
    EXPECT_TRUE(ctl.UnregisterDaemon());
    EXPECT_FALSE(testsupport::fileExists(plist));
    // Unregistering names the job by its label, while the unload above named it by its file.
    EXPECT_EQ(calls().back(), launchctl({"remove", "com.kelvoro.remotesupport.daemon.d"}));

    // Another installation's label: launchd is always asked to drop the job.
    EXPECT_FALSE(ctl.UnregisterDaemon("com.kelvoro.remotesupport.daemon.other"));
    EXPECT_EQ(calls().back(), launchctl({"remove", "com.kelvoro.remotesupport.daemon.other"}));
}

TEST_F(LaunchCtlTest, DaemonsFolderWritability) {
    LaunchCtl ctl("w");
    // A folder that does not exist counts as not writable; it is not created by the question.
    EXPECT_FALSE(ctl.canWriteLaunchDaemonsFolder());
    makeSystemFolders();
    EXPECT_TRUE(ctl.canWriteLaunchDaemonsFolder());
}

TEST_F(LaunchCtlTest, ActualDaemonLabelIsTheJobRunningThisProcess) {
    const std::string pid = std::to_string(::getpid());
    const struct {
        std::string output;
        std::string label;
    } cases[] = {
        {"PID\tStatus\tLabel\n-\t0\tcom.other\n" + pid + "\t0\tcom.kelvoro.remotesupport.daemon.X\n",
         "com.kelvoro.remotesupport.daemon.X"},
        // The header is never a match, nor a line of another shape.
        {pid + "\t0\tcom.header\n" + pid + "\t0\tfour\tfields\n" + pid + "\t0\n", ""},
        {"PID\tStatus\tLabel\n1\t0\tcom.apple.other\n", ""},
    };
    for (const auto& c : cases) {
        _runner->queueResult(testsupport::toolResult(0, c.output));
        EXPECT_EQ(ILaunchCtl::getActualDaemonLabel(), c.label) << c.output;
        EXPECT_EQ(calls().back(), launchctl({"list"}));
    }

    testsupport::LogCapture capture;
    // Output without even a header means the list could not be read. That is logged, whereas a
    // list that merely lacks this process is an ordinary answer.
    _runner->queueResult(testsupport::toolResult(0, ""));
    EXPECT_EQ(ILaunchCtl::getActualDaemonLabel(), "");
    macos::IProcessRunner::Result notStarted;
    // The tool could not be started at all, which is kept apart from a tool that ran and failed.
    // The caller gets an empty label in both cases, so only the log tells the reason.
    notStarted.startError = ENOENT;
    _runner->queueResult(notStarted);
    EXPECT_EQ(ILaunchCtl::getActualDaemonLabel(), "");
    capture.stop();
    EXPECT_EQ(capture.sink().messages(), (std::vector<std::string>{"Cannot read from filehandle",
                                                                   "NSTask failed with error: No such file or directory"}));
}

TEST(LaunchCtlResults, NamesForTheLogs) {
    using R = ILaunchCtl::RegisterAgentResult;
    using L = ILaunchCtl::LoadAgentResult;
    // Successful results have no name, and neither do values outside the enum such as 9. An empty
    // string therefore does not prove success; the result itself has to be compared.
    EXPECT_STREQ(toString(R::RegisteredSystemWide), "");
    EXPECT_STREQ(toString(R::RegisteredForUser), "");
    EXPECT_STREQ(toString(R::AgentAlreadyRegistered), "AgentAlreadyRegistered");
    EXPECT_STREQ(toString(R::DaemonAlreadyRegistered), "DaemonAlreadyRegistered");
    EXPECT_STREQ(toString(R::Failed), "Failed");
    EXPECT_STREQ(toString(static_cast<R>(9)), "");
    EXPECT_STREQ(toString(L::Loaded), "");
    EXPECT_STREQ(toString(L::PathNotFound), "PathNotFound");
    EXPECT_STREQ(toString(L::CannotGetUsers), "CannotGetUsers");
    EXPECT_STREQ(toString(L::LoadFailed), "LoadFailed");
    EXPECT_STREQ(toString(L::CannotLoadForEveryUser), "CannotLoadForEveryUser");
    EXPECT_STREQ(toString(static_cast<L>(9)), "");
}

}  // namespace
}  // namespace common
