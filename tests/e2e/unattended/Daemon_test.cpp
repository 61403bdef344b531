// The unattended daemon's executable end to end in a temporary installation:
// started by our launchctl, it listens on IPC, launches a recording UI agent
// for the fixture's visible user and launches it again after it was killed
// and restarted; an agent's IPC client stores autologon credentials and ends
// the daemon; an uninstall leaves nothing behind.
#include "common/util/Utf.h"
#include "interprocess/IpcMessage.h"
#include "support/IpcPeerProcess.h"
#include "support/LaunchRecord.h"
#include "support/RoleInstall.h"
#include "support/RunProgram.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace messages = interprocess::ipcmessages;
using interprocess::IpcMessage;
using testsupport::IpcPeerProcess;
using testsupport::readFile;
using testsupport::RoleInstall;
using namespace std::chrono_literals;

// Judges the daemon from outside: by the launchctl job list, the files and logs it writes, and
// what a peer process reports from its IPC connection. Some tests register it as a job and follow
// its pid through daemonPid, others run the program directly and read its exit status. The agent
// it launches is a script that records each start, so launches can be counted and the agent's
// process checked. Each test builds its own RoleInstall and puts the agent in place before the
// daemon is started.
constexpr const char* kDaemon = "KelvoroRemoteSupportUnattendedDaemon";
constexpr const char* kAgentPlist = "files/Library/LaunchAgents/com.kelvoro.remotesupport.agent.UnattendedUi.plist";

// The UI agent beside the daemon: a recorder of how it was started, its
// record outside the installation (which must be able to go whole).
std::string installAgent(const RoleInstall& role) {
    const std::string record = role.file("agent.json");
    const std::string program = role.install() + "/KelvoroRemoteSupportUnattended";
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable. Through exec the recorder takes over the shell's process and keeps its
    // pid, which the tests later use to see whether the agent still runs.
    std::ofstream(program) << "#!/bin/sh\nexec /usr/bin/python3 " << QUILLON_PEERS_DIR << "/launch_recorder.py "
                           << record << " \"$@\"\n";
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return record;
}

// The daemon's job as our launchctl lists it: its process (or "-") and its
// last exit status.
std::string daemonStatus(const RoleInstall& role) {
    std::string listing;
    role.launchctl({"list"}, &listing);
    std::istringstream lines(listing);
    // Three words make a row: "412 0 x.daemon.y" gives "412 0". The agent's label has ".agent." in
    // that place and is passed over. The first match wins.
    for (std::string pid, status, label; lines >> pid >> status >> label;) {
        if (label.find(".daemon.") != std::string::npos) {
            return pid + " " + status;
        }
    }
    // Empty means that no daemon job is listed, unlike "- 0", a listed job that is not running and
    // last ended with 0.
    return "";
}

// The running daemon's process; 0 while none runs.
int daemonPid(const RoleInstall& role) {
    const std::string status = daemonStatus(role);
    // std::stoi stops at the blank, so "412 0" gives 412. A missing job and a listed one without a
    // process both give 0.
    return status.empty() || status[0] == '-' ? 0 : std::stoi(status);
}

// The property list as Python's plistlib reads it, written as compact JSON
// with its keys sorted.
std::string plistOf(const std::string& path) {
    std::string json;
    // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure the
    // caller's comparison fails as well.
    EXPECT_EQ(testsupport::runProgram({"/usr/bin/python3", "-c",
                                       "import json, plistlib, sys\n"
                                       "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb')), sort_keys=True,"
                                       " separators=(',', ':')))",
                                       path},
                                      &json),
              0);
    return json.substr(0, json.find('\n'));
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::string storeCredentials() {
    messages::StoreAutologonCredentials store;
    store.username = messages::Sensitive<std::wstring>(L"anna");
    store.password = messages::Sensitive<std::wstring>(L"agent-secret");
    return IpcMessage::ToString(store);
}

// The peer reports a received message as "got", the channel's name and the message's text.
// Building the text with ToString keeps these expectations in step with the serialisation.
const std::string kStored = "got Unattended " + IpcMessage::ToString(messages::AutologonCredentialsStored{});
const std::string kRevoked = "got Unattended " + IpcMessage::ToString(messages::AutologonCredentialsRevoked{});
// Serves both as the request an agent sends and, behind "got" and the channel's name, as the one
// the daemon sends back before it ends.
const std::string kQuitRequest = IpcMessage::ToString(messages::QuitRequest{true, false});

TEST(UnattendedDaemon, LaunchesItsAgentForEveryUserAndAgainAfterARestart) {
    RoleInstall role(kDaemon, {"--throttle-interval", "1"});
    fs::create_directories(role.file("files/Library/LaunchDaemons"));
    const std::string record = installAgent(role);
    // The address is on the loopback interface, so the test needs no outside server. The token
    // doubles as a marker that must not turn up in the service log.
    ASSERT_EQ(role.run({"-regsvc", "-WebsiteUrl", "wss://127.0.0.1:9/ws", "-CompanyToken", "company-secret"}), 0);

    const auto agent = testsupport::waitForLaunchRecord(record);
    ASSERT_TRUE(agent) << role.serviceLog();
    EXPECT_EQ(agent->cwd, role.install());
    const std::string plist = role.file(kAgentPlist);
    // The whole list is compared, so an additional key fails too. KeepAlive brings the agent back
    // after a crash or a failure, but not after it ended with 0.
    EXPECT_EQ(plistOf(plist), R"({"KeepAlive":{"Crashed":true,"SuccessfulExit":false},)"
                              R"("Label":"com.kelvoro.remotesupport.agent.UnattendedUi",)"
                              R"("LimitLoadToSessionType":["Aqua"],"OnDemand":false,"ProgramArguments":[")" +
                                  role.install() + R"(/KelvoroRemoteSupportUnattended"],"RunAtLoad":true,)"
                                  R"("WorkingDirectory":")" + role.install() + R"("})");
    // As root, into the session of the one visible user.
    const std::string suCalls = readFile(role.file("bin/su-calls.log"));
    // With 0 as its start, rfind can only match at the beginning, so this asks whether the log
    // starts with a call for alice.
    EXPECT_EQ(suCalls.rfind("alice ", 0), 0u) << suCalls;
    EXPECT_NE(suCalls.find("'load' '-w' '" + plist + "'"), std::string::npos) << suCalls;
    EXPECT_EQ(suCalls.find("daemon "), std::string::npos) << suCalls;

    // It listens as "Unattended".
    const int daemon = daemonPid(role);
    // This must stop the test: kill with pid 0 would send SIGKILL to the test's own process group.
    ASSERT_GT(daemon, 0);
    {
        IpcPeerProcess peer(role.installationId(), "UnattendedUi", "Unattended");
        EXPECT_TRUE(peer.waitFor("connected Unattended"));
        peer.quit();
    }

    // Killed, it is started again after the throttle, and replaces the agent.
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    // The record keeps the start from before the kill, so the second entry is the relaunch. The
    // variable agent still holds the first one's pid, which has to disappear next.
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readLaunchStarts(record).size() == 2; }, 30s))
        << role.serviceLog();
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(agent->pid); }, 5s));
    const int restarted = daemonPid(role);
    // Needed beside the inequality below, which a pid of 0, meaning no daemon, would also satisfy.
    EXPECT_GT(restarted, 0);
    EXPECT_NE(restarted, daemon);
    // The agent can record its start before the daemon has logged the success, so the second line
    // is waited for.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return occurrences(role.serviceLog(), "Successfully loaded UnattendedUI agent!") == 2; }));
    EXPECT_EQ(role.serviceLog().find("company-secret"), std::string::npos);

    // Asked to quit, it ends with 0 and launchd leaves it down.
    IpcPeerProcess peer(role.installationId(), "UnattendedUi", "Unattended");
    ASSERT_TRUE(peer.waitFor("connected Unattended"));
    peer.command("sync Unattended " + kQuitRequest);
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(restarted); }, 30s));
    // The job is still listed, without a process and with exit status 0. A daemon started again
    // would show a pid here.
    EXPECT_EQ(daemonStatus(role), "- 0");
    peer.quit();
}

TEST(UnattendedDaemon, TheAgentStoresCredentialsAndEndsTheDaemon) {
    RoleInstall role(kDaemon);
    installAgent(role);
    // Started as a child of the test instead of through launchctl, so that its exit status can be
    // waited for below.
    testsupport::Subprocess daemon({role.program(), "-RegisteredProcess", "-WebsiteUrl", "wss://127.0.0.1:9/ws",
                                    "-CompanyToken", "company-secret", "-PinCode", "918273"},
                                   {}, false);
    // Peers are addressed by the installation id, so none can be created before the started daemon
    // has provided it.
    ASSERT_TRUE(testsupport::waitFor([&] { return !role.installationId().empty(); }));
    const std::string store = storeCredentials();
    {
        IpcPeerProcess agent(role.installationId(), "UnattendedUi", "Unattended");
        ASSERT_TRUE(agent.waitFor("connected Unattended")) << role.log();
        agent.command("sync Unattended " + store);
        EXPECT_TRUE(agent.waitFor(kStored)) << role.log();
        agent.quit();
    }
    // Each new connection hears that credentials are stored.
    IpcPeerProcess agent(role.installationId(), "UnattendedUi", "Unattended");
    ASSERT_TRUE(agent.waitFor("connected Unattended"));
    // This connection has sent nothing yet, so the message cannot be an answer to a request of its
    // own.
    EXPECT_TRUE(agent.waitFor(kStored));
    agent.command("sync Unattended " + IpcMessage::ToString(messages::RevokeAutologonCredentials{}));
    EXPECT_TRUE(agent.waitFor(kRevoked));

    // A role that never talks to the daemon is not heard at all; the
    // agent's quit request is obeyed, and the agent is told to quit before
    // the daemon ends.
    IpcPeerProcess other(role.installationId(), "AttendedUi", "Unattended");
    // Waiting here puts this peer's attempt before the quit request, while the daemon is still
    // there to log the dropped frame checked below.
    ASSERT_TRUE(other.waitFor("connect 0"));
    agent.command("sync Unattended " + kQuitRequest);
    EXPECT_TRUE(agent.waitFor("got Unattended " + kQuitRequest));
    const auto status = daemon.wait(30s);
    // Without a status the daemon did not end within the 30 seconds, and there is nothing to
    // dereference.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);

    const std::string log = role.log();
    EXPECT_EQ(occurrences(log, "Quit with reason: ProcessCheckerInitiatedStop"), 1u) << log;
    // The metric of the end.
    const auto metric = log.find("tag=unattended-state-stopped");
    ASSERT_NE(metric, std::string::npos);
    // Looks only at the rest of the metric's own line, since the reason also occurs elsewhere in
    // the log. If no newline follows, the length becomes huge and substr stops at the end of the
    // text.
    EXPECT_NE(log.substr(metric, log.find('\n', metric) - metric).find("reason=\"ProcessCheckerInitiatedStop\""),
              std::string::npos);
    EXPECT_NE(log.find("frame from 'AttendedUi' dropped: no role that may talk to 'Unattended'"), std::string::npos);
    EXPECT_NE(log.find("No need to uninstall"), std::string::npos);
    // The secrets arrive by different ways: token and PIN on the command line, the password inside
    // an IPC message.
    for (const char* secret : {"company-secret", "918273", "agent-secret", "YQAAAG4"}) {
        EXPECT_EQ(role.logs().find(secret), std::string::npos) << secret;
    }
    agent.quit();
    other.quit();
}

TEST(UnattendedDaemon, OfflineItServesTheCustomerAppsAgent) {
    RoleInstall role(kDaemon);
    installAgent(role);
    // With -Offline the daemon runs without a WebsiteUrl, which it otherwise requires, and its
    // channel is CustomerAttendedApp instead of Unattended.
    testsupport::Subprocess daemon({role.program(), "-RegisteredProcess", "-Offline", "1"}, {}, false);
    ASSERT_TRUE(testsupport::waitFor([&] { return !role.installationId().empty(); }));
    IpcPeerProcess agent(role.installationId(), "CustomerAttendedAppUi", "CustomerAttendedApp");
    ASSERT_TRUE(agent.waitFor("connected CustomerAttendedApp")) << role.log();
    agent.command("sync CustomerAttendedApp " + kQuitRequest);
    EXPECT_TRUE(agent.waitFor("got CustomerAttendedApp " + kQuitRequest));
    const auto status = daemon.wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_NE(role.log().find("Offline unattended mode, applet starter."), std::string::npos);
    agent.quit();
}

TEST(UnattendedDaemon, WithoutItsWebSocketAddressTheDaemonDoesNotRun) {
    RoleInstall role(kDaemon);
    installAgent(role);
    // Here run returns the daemon's own exit status: without -Offline the missing address ends it
    // with 1.
    EXPECT_EQ(role.run({"-RegisteredProcess", "-CompanyToken", "company-secret"}), 1);
    EXPECT_NE(role.log().find("A required parameter is empty: WebsiteUrl"), std::string::npos);
}

TEST(UnattendedDaemon, AnUninstallLeavesNoAgentNoRegistrationAndNoFiles) {
    // Not the program of the other tests: this one takes a stop file, through which the test asks
    // for the uninstall.
    RoleInstall role("test_unattended_daemon", {"--throttle-interval", "1"});
    // The check at the end lists this directory, and directory_iterator throws if it does not
    // exist.
    fs::create_directories(role.file("files/Library/LaunchDaemons"));
    const std::string record = installAgent(role);
    const std::string stop = role.file("stop");
    ASSERT_EQ(role.run({"-regsvc", "-WebsiteUrl", "wss://127.0.0.1:9/ws", "-TestStopFile", stop}), 0);
    const auto agent = testsupport::waitForLaunchRecord(record);
    ASSERT_TRUE(agent) << role.serviceLog();
    // Taken while the job is still listed; after the uninstall the list no longer yields this pid.
    const int daemon = daemonPid(role);
    ASSERT_GT(daemon, 0);

    std::ofstream(stop) << static_cast<int>(3);  // UninstallRequest
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(daemon); }, 30s));
    // A wait of its own, since the files may still be going when the daemon's process has ended.
    EXPECT_TRUE(testsupport::waitFor([&] { return !fs::exists(role.install()); }, 10s));
    std::string left;
    std::error_code ignored;
    // Given an error code, the iterator over a missing directory equals the end instead of
    // throwing, so left stays empty. Otherwise it names what remained.
    for (const auto& entry : fs::recursive_directory_iterator(role.install(), ignored)) {
        left += " " + entry.path().string();
    }
    EXPECT_TRUE(left.empty()) << "left:" << left;
    EXPECT_FALSE(fs::exists(role.file(kAgentPlist)));
    std::vector<std::string> daemons;
    for (const auto& entry : fs::directory_iterator(role.file("files/Library/LaunchDaemons"))) {
        daemons.push_back(entry.path().string());
    }
    EXPECT_TRUE(daemons.empty());
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(agent->pid); }, 5s));
    // Nothing is started again.
    EXPECT_EQ(daemonPid(role), 0);
    // The one start is the launch from before the uninstall. The record lies outside the
    // installation and can still be read.
    EXPECT_EQ(testsupport::readLaunchStarts(record).size(), 1u);
}

}  // namespace
