// The launchd controller with the real tools: our launchctl starts and stops
// the registered program; su runs it in a user's login context.
#include "common/launchd/ILaunchCtl.h"

#include "common/launchd/LaunchctlTool.h"
#include "support/LaunchRecord.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/macos/FakeUserDatabase.h"
#include "support/macos/ScopedInstall.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace common {
namespace {

// Gives each test its own system folders and its own launchd state inside a temporary directory.
// The job list therefore holds nothing but the test's own jobs, which is why its output can be
// compared as a whole.
class LaunchCtlEndToEnd : public testing::Test {
protected:
    // Both settings take their paths from the temporary directory, so that member has to be
    // declared before them; on destruction they are undone before the directory goes.
    LaunchCtlEndToEnd() : _folders(_dir.path()), _tools(_dir.file("launchd state")) {
        _dir.write("Library/LaunchDaemons/.keep", "");
        _dir.write("Library/LaunchAgents/.keep", "");
        // The space in the folder name shows whether the path survives every step to the started
        // program in one piece.
        _dir.write("work folder/.keep", "");
    }
    // A test that fails halfway would leave its program running. Each pid seen by waitForStart is
    // killed here, while the folders and tool settings are still in place.
    ~LaunchCtlEndToEnd() override {
        for (int pid : _started) {
            ::kill(pid, SIGKILL);
        }
    }

    std::optional<testsupport::LaunchRecord> waitForStart(const std::string& record) {
        auto started = testsupport::waitForLaunchRecord(record);
        if (started) {
            _started.push_back(started->pid);
        }
        return started;
    }

    // Registers and loads a daemon that runs the recorder with the extra
    // arguments in "work folder"; the record once the program has started.
    std::optional<testsupport::LaunchRecord> startDaemon(ILaunchCtl& ctl, const std::string& record,
                                                         const std::vector<std::string>& extra = {}) {
        const auto recorder = testsupport::launchRecorderCommand();
        // The recorder command comes in two parts: the first is the program to register, the
        // second has to lead its arguments, followed by the path the record is written to. That is
        // why the recorded argv begins with the second part.
        std::vector<std::string> arguments = {recorder[1], record};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // Loading needs the property list that registering writes, so the order is fixed. A
        // failure of either gives an empty result at once instead of waiting for a record that
        // will not come.
        if (!ctl.RegisterDaemon(recorder[0], _dir.file("work folder"), arguments) || !ctl.LoadDaemon()) {
            return std::nullopt;
        }
        return waitForStart(record);
    }

    std::string listed() { return launchd::runLaunchctl({"list"}).output; }

    testsupport::TempDir _dir;
    testsupport::ScopedSystemFolders _folders;
    testsupport::ScopedLaunchdTools _tools;
    std::vector<int> _started;
};

TEST_F(LaunchCtlEndToEnd, DaemonIsStartedWithItsArgumentsAndFolderListedAndStopped) {
    const auto ctl = ILaunchCtl::Create("e2e");
    const std::string record = _dir.file("daemon.json");
    const auto started = startDaemon(*ctl, record, {"-Service", "-RegisteredProcess"});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->argv, (std::vector<std::string>{testsupport::launchRecorderCommand()[1], record, "-Service",
                                                       "-RegisteredProcess"}));
    EXPECT_EQ(started->cwd, _dir.file("work folder"));
    // Each job is a line of pid, status and label separated by tabs. For pid 4711 the expected
    // line is "4711", "0" and the label, right below the header.
    EXPECT_EQ(listed(), "PID\tStatus\tLabel\n" + std::to_string(started->pid) +
                            "\t0\tcom.kelvoro.remotesupport.daemon.e2e\n");

    // With true the property list is deleted along with the unload, so the daemon no longer counts
    // as registered. The end of the process is polled, as it may come a moment after the tool
    // returns.
    EXPECT_TRUE(ctl->UnloadDaemon(true));
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(started->pid); }));
    EXPECT_FALSE(ctl->isDaemonRegistered());
    EXPECT_EQ(listed(), "PID\tStatus\tLabel\n");
}

TEST_F(LaunchCtlEndToEnd, UnregisteringRemovesTheRunningJob) {
    const auto ctl = ILaunchCtl::Create("e2e");
    const auto started = startDaemon(*ctl, _dir.file("daemon.json"));
    ASSERT_TRUE(started);

    // No unload comes first: unregistering alone has to end the program and drop its job from the
    // list.
    EXPECT_TRUE(ctl->UnregisterDaemon());
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(started->pid); }));
    EXPECT_EQ(listed(), "PID\tStatus\tLabel\n");
}

TEST_F(LaunchCtlEndToEnd, AgentIsLoadedThroughSuForTheUserAndUnloaded) {
    if (::getuid() != 0 || ::access("/bin/su", X_OK) != 0) {
        GTEST_SKIP() << "needs root and su";
    }
    // root stands for the one visible user, so su needs no password; its home
    // folder's name needs quoting in the command su hands to the shell.
    auto users = std::make_shared<testsupport::FakeUserDatabase>();
    // The uid 0 matches the user the test runs as, so this home folder also serves the per-user
    // registration further down. The final false keeps the user among those an agent is loaded
    // for.
    users->users = {{"root", 0, _dir.file("it's home"), false}};
    testsupport::ScopedInstall<macos::IUserDatabase> installed(users);

    const auto ctl = ILaunchCtl::Create("AttendedUi");
    const auto recorder = testsupport::launchRecorderCommand();
    const std::string record = _dir.file("agent.json");
    ASSERT_EQ(ctl->RegisterAgent(recorder[0], _dir.file("work folder"), {recorder[1], record}, false),
              ILaunchCtl::RegisterAgentResult::RegisteredSystemWide);
    ASSERT_EQ(ctl->LoadAgent(), ILaunchCtl::LoadAgentResult::Loaded);
    const auto started = waitForStart(record);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->cwd, _dir.file("work folder"));
    EXPECT_EQ(listed(), "PID\tStatus\tLabel\n" + std::to_string(started->pid) +
                            "\t0\tcom.kelvoro.remotesupport.agent.AttendedUi\n");

    EXPECT_TRUE(ctl->UnloadAgent(false));
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(started->pid); }));
    // Unloading with false stops the job but keeps its property list, so the agent can be loaded
    // again.
    EXPECT_TRUE(ctl->isAgentRegistered());

    // Per user now: the plist in the user's folder, whose path needs quoting.
    ASSERT_TRUE(ctl->UnregisterAgent());
    // A folder must be empty for rmdir: the unregister above has removed the property list, and
    // the placeholder goes here. Without the system-wide folder, registering has to fall back to
    // the user's own one.
    std::remove(_dir.file("Library/LaunchAgents/.keep").c_str());
    ASSERT_EQ(::rmdir(_dir.file("Library/LaunchAgents").c_str()), 0);
    const std::string userRecord = _dir.file("user agent.json");
    ASSERT_EQ(ctl->RegisterAgent(recorder[0], _dir.file("work folder"), {recorder[1], userRecord}, true),
              ILaunchCtl::RegisterAgentResult::RegisteredForUser);
    ASSERT_EQ(ctl->LoadAgent(), ILaunchCtl::LoadAgentResult::Loaded);
    const auto forUser = waitForStart(userRecord);
    ASSERT_TRUE(forUser);
    // Called while the program still runs, this has to find the job in the user's context as well
    // as delete the file there.
    EXPECT_TRUE(ctl->UnregisterAgent());
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(forUser->pid); }));
    EXPECT_EQ(listed(), "PID\tStatus\tLabel\n");
}

TEST_F(LaunchCtlEndToEnd, AStartedProgramFindsItsOwnLabelAndOthersFindNone) {
    const auto ctl = ILaunchCtl::Create("installation42");
    const std::string output = _dir.file("label.txt");
    // The reporter is a separate process and shares none of this test's settings, so the launchctl
    // program and its state folder are passed as arguments. It writes the label it finds for
    // itself to the last path.
    ASSERT_TRUE(ctl->RegisterDaemon(std::string(QUILLON_BIN_DIR) + "/label_reporter", _dir.file("work folder"),
                                    {testsupport::launchctlProgram(), _dir.file("launchd state"), output}));
    ASSERT_TRUE(ctl->LoadDaemon());
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::readFile(output).empty(); }));
    EXPECT_EQ(testsupport::readFile(output), "com.kelvoro.remotesupport.daemon.installation42\n");
    // The test process was not started as a launchd job, so it finds no label although a job with
    // one is registered.
    EXPECT_EQ(ILaunchCtl::getActualDaemonLabel(), "");
    EXPECT_TRUE(ctl->UnregisterDaemon());
}

}  // namespace
}  // namespace common
