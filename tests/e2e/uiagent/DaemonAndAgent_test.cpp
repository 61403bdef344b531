// The real unattended daemon, registered with our launchctl, and the real UI
// agent it launches, with the backend stand-in: the user's choices in the
// agent's menu and dialogs, made through its control socket, reach the
// daemon and through it the backend (a joined code, an uninstall, the
// credentials for squid, or their refusal); the agent's records reach the
// daemon's log.
#include "AgentControl.h"
#include "e2e/unattended/DaemonMachine.h"
#include "support/BundleResourceNames.h"
#include "support/PlatformNetworkSettings.h"
#include "support/LaunchRecord.h"
#include "support/RoleInstall.h"
#include "support/SessionBackend.h"
#include "support/SquidProxy.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::RoleInstall;
using testsupport::SessionBackend;
using Report = SessionBackend::Report;
using namespace std::chrono_literals;

constexpr const char* kDaemon = "KelvoroRemoteSupportUnattendedDaemon";
constexpr const char* kAgent = "KelvoroRemoteSupportUnattended";
const std::string kJoin = "Join a Session\xe2\x80\xa6";

class DaemonAndAgentTest : public ::testing::Test {
protected:
    DaemonAndAgentTest() { fs::create_directories(role.file("files/Library/LaunchDaemons")); }

    RoleInstall::Options installOptions() const {
        RoleInstall::Options options = testsupport::daemonMachine(folder);
        options.programs = testsupport::bundleResourceNames();
        options.programs.push_back(kAgent);
        options.standIns.push_back("\"controlSocket\": true");
        options.standIns.push_back("\"macosVersion\": \"10.13\"");
        return options;
    }
    // Registered offline, as launchd runs it, its backend the stand-in's
    // REST side (its files stay after an uninstall, for the test to read);
    // once its agent is connected and its menu offers joining.
    void startOffline() {
        ASSERT_EQ(role.run({"-regsvc", "-Offline", "1", "-BaseUrl",
                            "https://localhost:" + std::to_string(backend.restPort()), "-LogLevel", "0",
                            "-NoDel", "1", "-NoUpdate", "1"}),
                  0);
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                return agentLog().find("connection connected: 'CustomerAttendedAppUi' to 'CustomerAttendedApp'") !=
                       std::string::npos;
            },
            60s))
            << role.serviceLog();
        ASSERT_TRUE(testsupport::waitFor([&] { return agent.menuItem(kJoin) == "enabled"; }, 20s));
    }
    // Joins with the code through the agent's dialog; the PIN code of the
    // daemon's applet question to the backend ("<none>" without one).
    std::string join(const std::string& code) {
        if (!agent.choose(kJoin).ok() || !agent.waitForWindow("JoinSessionWindowController") ||
            !agent.type("JoinSessionWindowController", "inputPinCode", code) ||
            !agent.click("JoinSessionWindowController", "buttonOk")) {
            return "<no dialog>";
        }
        const auto asked = backend.waitFor(
            [](const Report& report) {
                return report.kind() == "request" && report.text({"endpoint"}) == "GetAppletDownloadParam";
            },
            30s, nextReport);
        if (!asked) {
            return "<none>";
        }
        nextReport = *asked + 1;
        return backend.reports()[*asked].text({"query", "pincode"});
    }
    int daemonPid() const { return testsupport::listedDaemonPid(role); }
    std::string agentLog() const { return testsupport::readFile(role.install() + "/appdata/" + kAgent + ".log"); }

    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    SessionBackend backend{"", settings.server, SessionBackend::Options{true, false}};
    RoleInstall role{kDaemon, installOptions()};
    testsupport::AgentControl agent{role.install() + "/appdata"};
    std::size_t nextReport = 0;
};

TEST_F(DaemonAndAgentTest, OfflineTheAgentsRecordsReachTheDaemonsLog) {
    startOffline();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const std::string log = role.serviceLog();
            return log.find("][ UnattendedUI ]") != std::string::npos &&
                   log.find("unattended starting (") != std::string::npos;
        },
        30s))
        << role.serviceLog();
}

TEST_F(DaemonAndAgentTest, OfflineAJoinedCodeGoesToTheBackendAndTheUninstallAlertsSecondButtonEndsTheDaemon) {
    startOffline();
    EXPECT_EQ(join("918273645"), "918273645") << role.serviceLog();

    const int daemon = daemonPid();
    ASSERT_GT(daemon, 0);
    // The alert is modal: the choice returns once it is answered.
    auto chosen = std::async(std::launch::async, [&] { return agent.choose("Uninstall"); });
    ASSERT_TRUE(agent.waitForWindow("alert"));
    EXPECT_TRUE(agent.click("alert", "button2"));
    EXPECT_TRUE(chosen.get().ok());
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(daemon); }, 30s));
    EXPECT_NE(role.serviceLog().find("Quit with reason: UninstallRequest"), std::string::npos) << role.serviceLog();
    // Its log shows the PIN code only masked.
    EXPECT_EQ(role.logs().find("918273645"), std::string::npos);
}

TEST_F(DaemonAndAgentTest, AKilledDaemonComesBackThroughLaunchdWithAnAgentOfItsOwn) {
    startOffline();
    const std::string connected = "connection connected: 'CustomerAttendedAppUi' to 'CustomerAttendedApp'";
    const int daemon = daemonPid();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const int again = daemonPid();
            return again > 0 && again != daemon;
        },
        30s));
    // The new daemon puts its agent in place afresh: the old agent ends at
    // once at launchd's SIGTERM, and the new one connects.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const std::string log = agentLog();
            const auto ended = log.rfind("SIGTERM: the user interface ends");
            return ended != std::string::npos && log.find("ui over and out", ended) != std::string::npos &&
                   log.find(connected, ended) != std::string::npos;
        },
        30s))
        << agentLog();

    // The new agent serves the new daemon.
    EXPECT_EQ(join("564738291"), "564738291") << role.serviceLog();
}

// Online, through squid asking for Basic credentials: the daemon asks its
// agent, whose dialog answers.
class DaemonAndAgentThroughProxyTest : public DaemonAndAgentTest {
protected:
    DaemonAndAgentThroughProxyTest() { settings.setSystemProxy(squid.port()); }

    // Registered online; once its agent shows the credentials dialog.
    void startOnline() {
        ASSERT_TRUE(unattended.command(SessionBackend::tokens("company-secret", "device-secret")));
        ASSERT_EQ(role.run({"-regsvc", "-WebsiteUrl",
                            "wss://" + std::string(testsupport::kProxiedHost) + ":" +
                                std::to_string(unattended.port()) + "/ws",
                            "-CompanyToken", "company-secret", "-LogLevel", "0", "-NoDel", "1", "-NoUpdate", "1"}),
                  0);
        ASSERT_TRUE(agent.waitForWindow("CredentialsWindowController")) << role.serviceLog();
    }

    SessionBackend unattended{"", settings.server, SessionBackend::Options{false, true}};
    testsupport::SquidProxy squid{{{"alice", "proxy-secret"}}, {testsupport::kProxiedHost}};
};

TEST_F(DaemonAndAgentThroughProxyTest, TheTypedCredentialsOpenTheLink) {
    startOnline();
    EXPECT_TRUE(agent.type("CredentialsWindowController", "inputUsername", "alice"));
    EXPECT_TRUE(agent.type("CredentialsWindowController", "inputPassword", "proxy-secret"));
    EXPECT_TRUE(agent.click("CredentialsWindowController", "buttonOk"));
    EXPECT_TRUE(unattended.waitFor([](const Report& report) { return report.kind() == "open"; }, 30s))
        << role.serviceLog();
    EXPECT_TRUE(unattended.waitForMessage("DeviceUpdate", 1, 30s).has_value());
    EXPECT_EQ(role.logs().find("proxy-secret"), std::string::npos);
    EXPECT_NE(agentLog().find("\"password\":\"***\""), std::string::npos) << agentLog();
}

TEST_F(DaemonAndAgentThroughProxyTest, CancelEndsTheDaemon) {
    startOnline();
    const int daemon = daemonPid();
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(agent.type("CredentialsWindowController", "inputPassword", "typed-Rw55"));
    EXPECT_TRUE(agent.click("CredentialsWindowController", "buttonCancel"));
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(daemon); }, 30s));
    EXPECT_NE(role.serviceLog().find("Quit with reason: CustomerCancelledProxyAuthentication"), std::string::npos)
        << role.serviceLog();
    EXPECT_FALSE(unattended.waitFor([](const Report& report) { return report.kind() == "open"; }, 100ms));
    EXPECT_EQ(role.logs().find("typed-Rw55"), std::string::npos);
}

}  // namespace
