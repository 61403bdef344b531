// Sessions inside the unattended daemon end to end: the daemon registered
// with our launchctl, its link to the backend stand-in's unattended web
// socket, the session's parameters from nginx, and the attended service
// application built inside the daemon meeting the stand-in's session
// protocol; the end of the session, a kill during it, a shutdown, a quit and
// an uninstall during it, and two requests in quick succession.
#include "common/params/JsonFileParams.h"
#include "DaemonMachine.h"
#include "interprocess/IpcMessage.h"
#include "service/session/BackendPeer.h"
#include "support/IpcPeerProcess.h"
#include "support/LaunchRecord.h"
#include "support/NginxServer.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RoleInstall.h"
#include "support/SessionBackend.h"
#include "support/SignedBundles.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace messages = interprocess::ipcmessages;
namespace p = sessiontest::peer;
using interprocess::IpcMessage;
using testsupport::RoleInstall;
using testsupport::SessionBackend;
using Report = SessionBackend::Report;
using namespace std::chrono_literals;

constexpr const char* kDaemon = "KelvoroRemoteSupportUnattendedDaemon";
const std::string kInstallationId = "sess" + std::to_string(::getpid());
const std::string kRunning = "got Unattended " + IpcMessage::ToString(messages::SessionStateChanged{true});
const std::string kEnded = "got Unattended " + IpcMessage::ToString(messages::SessionStateChanged{false});

class DaemonSessionTest : public ::testing::Test {
protected:
    DaemonSessionTest() {
        fs::create_directories(role.file("files/Library/LaunchDaemons"));
        // The agent launchd would start: a program that records its start;
        // the test plays the agent over IPC itself.
        const std::string agent = role.install() + "/KelvoroRemoteSupportUnattended";
        std::ofstream(agent) << "#!/bin/sh\nexec /usr/bin/python3 " << QUILLON_PEERS_DIR << "/launch_recorder.py "
                             << role.file("agent.json") << " --exit\n";
        fs::permissions(agent, fs::perms::owner_all);
        nginx.write("params.json", R"({"SessionId":"S-7","WebsocketUrl":"wss://localhost:)" +
                                       std::to_string(sessionBackend.port()) + R"(/session/S-7"})");
        EXPECT_TRUE(backend.command(SessionBackend::tokens("company-secret", "device-secret")));
    }

    RoleInstall::Options installOptions() const {
        RoleInstall::Options options = testsupport::daemonMachine(folder, kInstallationId);
        options.programs = {"SolvaneRemoteSupportLoggerProcess"};
        // Downloaded code runs only when signed by the daemon's own identity.
        options.standIns.push_back("\"codeSigningIdentity\": \"" + testsupport::sharedSigningKey("ours").identity +
                                   "\"");
        return options;
    }
    // Registered, as launchd runs it; its agent connected and, unless told
    // otherwise, every permission granted.
    void startDaemon(bool permissionsGranted = true) {
        ASSERT_EQ(role.run({"-regsvc", "-InstallationId", kInstallationId, "-WebsiteUrl",
                            "wss://localhost:" + std::to_string(backend.port()) + "/ws", "-CompanyToken",
                            "company-secret", "-LogLevel", "0", "-NoUpdate", "1"}),
                  0);
        ASSERT_TRUE(backend.waitForMessage("DeviceUpdate", 0, 60s)) << role.serviceLog();
        agent = std::make_unique<testsupport::IpcPeerProcess>(kInstallationId, "UnattendedUi", "Unattended");
        ASSERT_TRUE(agent->waitFor("connected Unattended", 30s)) << role.serviceLog();
        if (!permissionsGranted) {
            return;
        }
        // Sent synchronously: the daemon has it before the request comes.
        agent->command("sync Unattended " + IpcMessage::ToString(messages::AllPermissionsGranted{}));
        ASSERT_TRUE(agent->waitFor("synchronous send: 1"));
    }
    void requestSession() {
        ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"DownloadApplet","DownloadUrl":")" +
                                                         nginx.url("/none.zip") + R"(","GetParamsUrl":")" +
                                                         nginx.url("/params.json") + R"("})")));
    }
    // The session's announcement on the session backend's connection.
    bool announced(int connection) {
        const auto found = sessionBackend.waitForMessage("ConnectToSession", connection, 60s);
        return found && sessionBackend.reports()[*found].text({"message", "Payload", "SessionId"}) == "S-7";
    }
    std::string sessionFile() const { return role.install() + "/params.json"; }
    // What is left of the installation: its files, its launchd jobs and its
    // message queues.
    std::string leftOfTheInstallation() const {
        std::string left;
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(role.install(), ignored)) {
            left += " " + entry.path().string();
        }
        for (const char* folder : {"files/Library/LaunchAgents", "files/Library/LaunchDaemons"}) {
            for (const auto& entry : fs::directory_iterator(role.file(folder), ignored)) {
                left += " " + entry.path().string();
            }
        }
        std::string listed;
        role.launchctl({"list"}, &listed);
        if (listed != "PID\tStatus\tLabel\n") {
            left += " jobs: " + listed;
        }
        for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
            if (entry.path().filename().string().rfind(kInstallationId + "_", 0) == 0) {
                left += " " + entry.path().string();
            }
        }
        return left;
    }
    std::string fileValue(const std::string& file, const char* key) const {
        return common::JsonFileParams(file, true).getValue(key, "<absent>");
    }
    int daemonPid() const { return testsupport::listedDaemonPid(role); }

    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    SessionBackend backend{"", settings.server, SessionBackend::Options{false, true}};
    SessionBackend sessionBackend{QUILLON_SESSION_PROTOCOL_PYTHON_DIR, settings.server};
    testsupport::NginxServer nginx{settings.server,
                                   "location = /applet { add_header Content-Disposition \"attachment; "
                                   "filename=applet.zip\"; try_files /applet.zip =404; }"};
    RoleInstall role{kDaemon, installOptions()};
    std::unique_ptr<testsupport::IpcPeerProcess> agent;
};

TEST_F(DaemonSessionTest, APermittedSessionRunsInsideTheDaemonAndEndsWithoutATrace) {
    startDaemon();
    requestSession();
    ASSERT_TRUE(announced(1)) << role.serviceLog();
    ASSERT_TRUE(agent->waitFor(kRunning, 30s)) << role.serviceLog();
    // The downloaded keys, the daemon's own and the embedded mark, owner-only.
    EXPECT_EQ(fileValue(sessionFile(), "SessionId"), "S-7");
    EXPECT_EQ(fileValue(sessionFile(), "InstallationId"), kInstallationId);
    EXPECT_EQ(fileValue(sessionFile(), "Salt"), fileValue(role.install() + "/unattended.json", "Salt"));
    EXPECT_EQ(fileValue(sessionFile(), "Service"), "1");
    EXPECT_EQ(fileValue(sessionFile(), "SessionFromUA"), "1");
    struct stat info {};
    ASSERT_EQ(::stat(sessionFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(fileValue(role.install() + "/unattended.json", "SessionId"), "S-7");

    // The technician ends it.
    ASSERT_TRUE(sessionBackend.command(SessionBackend::accept({})));
    ASSERT_TRUE(sessionBackend.command(SessionBackend::event(p::endedEvent("e-1", 1000, 1))));
    ASSERT_TRUE(agent->waitFor(kEnded, 30s)) << role.serviceLog();
    EXPECT_FALSE(fs::exists(sessionFile()));
    EXPECT_EQ(fileValue(role.install() + "/unattended.json", "SessionId"), "<absent>");
    EXPECT_NE(role.serviceLog().find("Session ended, cleanup session related configs."), std::string::npos);
    // The daemon goes on.
    EXPECT_GT(daemonPid(), 0);
    agent->quit();
}

TEST_F(DaemonSessionTest, AKilledDaemonIsStartedAgainAndResumesTheSession) {
    startDaemon();
    requestSession();
    ASSERT_TRUE(announced(1)) << role.serviceLog();
    const int first = daemonPid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(announced(2)) << role.serviceLog();
    const int second = daemonPid();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(fileValue(sessionFile(), "SessionId"), "S-7");
    agent->quit();
}

TEST_F(DaemonSessionTest, AShutdownLeavesTheSessionForTheDaemonAfterTheBoot) {
    startDaemon();
    requestSession();
    ASSERT_TRUE(announced(1)) << role.serviceLog();
    const int first = daemonPid();
    // The agent hears of a power-off: the daemon stops, the session ends as
    // a reboot, and its file stays.
    agent->command("sync Unattended " + IpcMessage::ToString(messages::RebootByUser{}));
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(first); }, 30s)) << role.serviceLog();
    EXPECT_NE(role.serviceLog().find("Quit with reason: SystemShutdown"), std::string::npos);
    EXPECT_NE(role.serviceLog().find("stop session: 'CustomerReboot'"), std::string::npos) << role.serviceLog();
    ASSERT_TRUE(fs::exists(sessionFile()));
    EXPECT_EQ(daemonPid(), 0);

    ASSERT_EQ(role.launchctl({"boot", role.file("files/Library/LaunchDaemons")}), 0);
    ASSERT_TRUE(announced(2)) << role.serviceLog();
    EXPECT_GT(daemonPid(), 0);
    agent->quit();
}

// The backend uninstalls the daemon while a session runs inside it: the
// session ends as the user's close, and then nothing of the installation is
// left: no file (the session's parameter file with its secrets among them),
// no launchd job (the session's user interface agent among them), no queue.
TEST_F(DaemonSessionTest, AnUninstallDuringASessionLeavesNothingOfTheInstallation) {
    startDaemon();
    requestSession();
    ASSERT_TRUE(announced(1)) << role.serviceLog();
    ASSERT_TRUE(agent->waitFor(kRunning, 30s)) << role.serviceLog();
    ASSERT_TRUE(sessionBackend.command(SessionBackend::accept({})));
    const int daemon = daemonPid();
    ASSERT_TRUE(fs::exists(role.file("files/Library/LaunchAgents/com.kelvoro.remotesupport.agent.AttendedUi.plist")))
        << role.serviceLog();

    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UninstallYourself"})")));
    ASSERT_TRUE(sessionBackend.waitForMessage("CustomerSessionEnd", 1, 30s)) << role.serviceLog();
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(daemon); }, 30s));
    EXPECT_TRUE(testsupport::waitFor([&] { return leftOfTheInstallation().empty(); }, 10s))
        << "left:" << leftOfTheInstallation();
    agent->quit();
}

// Without the permissions a session runs in an applet the daemon downloads,
// unpacks into a folder of its own and starts; an uninstall afterwards takes
// the applet's folder (its parameter file with the daemon's secrets among
// them) and the applet cache with the rest of the installation.
TEST_F(DaemonSessionTest, AnUninstallAfterAnAppletSessionLeavesNothingOfTheInstallation) {
    const std::string ran = folder.file("applet-ran");
    const std::string applet = folder.file("applet/SolvaneRemoteSupport.app");
    testsupport::makeBundle(applet, "SolvaneRemoteSupportDaemon",
                            "#!/bin/sh\nls \"$(dirname \"$0\")/../../..\" > '" + ran + ".part' && mv '" + ran +
                                ".part' '" + ran + "'\n");
    testsupport::signBundle(applet, testsupport::sharedSigningKey("ours"));
    testsupport::zipTree(nginx.root() + "/applet.zip", folder.file("applet"));
    startDaemon(false);
    ASSERT_TRUE(backend.command(
        SessionBackend::send(R"({"Type":"DownloadApplet","DownloadUrl":")" + nginx.url("/applet") + R"("})")));
    // The applet ran from its folder, its parameters beside it.
    ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(ran); }, 60s)) << role.serviceLog();
    EXPECT_EQ(testsupport::readLines(ran), (std::vector<std::string>{"SolvaneRemoteSupport.app", "params.json"}));
    const int daemon = daemonPid();
    ASSERT_TRUE(fs::exists(role.install() + "/downloads")) << role.serviceLog();
    ASSERT_TRUE(fs::exists(role.install() + "/var/tmp")) << role.serviceLog();

    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UninstallYourself"})")));
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(daemon); }, 30s));
    EXPECT_TRUE(testsupport::waitFor([&] { return leftOfTheInstallation().empty(); }, 10s))
        << "left:" << leftOfTheInstallation();
    agent->quit();
}

// A quit of the daemon during a session ends the session for the quit and
// builds nothing new inside the daemon that goes: the session's file stays
// for the daemon's next start.
TEST_F(DaemonSessionTest, AQuitDuringASessionStartsNothingNew) {
    startDaemon();
    requestSession();
    ASSERT_TRUE(announced(1)) << role.serviceLog();
    ASSERT_TRUE(sessionBackend.command(SessionBackend::accept({})));
    ASSERT_TRUE(agent->waitFor(kRunning, 30s)) << role.serviceLog();
    const int daemon = daemonPid();
    agent->command("sync Unattended " + IpcMessage::ToString(messages::QuitRequest{true, false}));
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(daemon); }, 30s)) << role.serviceLog();
    const std::string log = role.serviceLog();
    EXPECT_NE(log.find("Quit with reason: ProcessCheckerInitiatedStop"), std::string::npos) << log;
    EXPECT_NE(log.find("The daemon is quitting; the session resumes at its next start."), std::string::npos) << log;
    // The session, stopped for the quit, asked to be built again.
    EXPECT_NE(log.find("Session restart needed."), std::string::npos) << log;
    EXPECT_FALSE(sessionBackend.waitFor([](const Report& r) { return r.kind() == "open" && r.connection() == 2; },
                                        0ms))
        << "no second session connection";
    EXPECT_TRUE(fs::exists(sessionFile()));
    EXPECT_EQ(daemonPid(), 0);
    agent->quit();
}

// Two requests in quick succession: the first one's session runs, the
// second is refused with an "UnattendedError", and the first session's
// parameters are left as they came.
TEST_F(DaemonSessionTest, TwoQuickRequestsGiveOneSessionAndOneRefusal) {
    nginx.write("other.json", R"({"SessionId":"S-8","WebsocketUrl":"wss://localhost:)" +
                                  std::to_string(sessionBackend.port()) + R"(/session/S-8"})");
    startDaemon();
    const std::string request = R"({"Type":"DownloadApplet","DownloadUrl":")" + nginx.url("/none.zip") +
                                R"(","GetParamsUrl":")";
    ASSERT_TRUE(backend.command(SessionBackend::send(request + nginx.url("/params.json") + R"("})")));
    ASSERT_TRUE(backend.command(SessionBackend::send(request + nginx.url("/other.json") + R"("})")));
    const auto refused = backend.waitForMessage("UnattendedError", 0, 30s);
    ASSERT_TRUE(refused) << role.serviceLog();
    EXPECT_NE(backend.reports()[*refused].text({"message", "Message"}).find("another session is currently running"),
              std::string::npos);
    ASSERT_TRUE(announced(1)) << role.serviceLog();
    ASSERT_TRUE(agent->waitFor(kRunning, 30s)) << role.serviceLog();
    EXPECT_EQ(fileValue(sessionFile(), "SessionId"), "S-7");
    // Both requests have been handled by now.
    EXPECT_FALSE(sessionBackend.waitFor([](const Report& r) { return r.kind() == "open" && r.connection() == 2; },
                                        0ms))
        << "one session only";
    agent->quit();
}

}  // namespace
