// The unattended daemon's link to the backend stand-in's unattended web
// socket (tests/peers/session_backend.py --unattended, TLS from a test CA),
// directly and through squid asking for Basic credentials: the identity
// header, the device token kept and presented, the device report, a new
// token, the uninstall, and the proxy credentials from the UI agent.
#include "common/util/Base64.h"
#include "interprocess/IpcMessage.h"
#include "DaemonMachine.h"
#include "support/IpcPeerProcess.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RoleInstall.h"
#include "support/SessionBackend.h"
#include "support/SquidProxy.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace messages = interprocess::ipcmessages;
using interprocess::IpcMessage;
using testsupport::RoleInstall;
using testsupport::SessionBackend;
using Report = SessionBackend::Report;
using namespace std::chrono_literals;

// Runs the real daemon program as a child process and judges it from outside: by what the backend
// reports, what unattended.json holds, the exit status and the logs. A test first tells the
// backend which tokens to expect, then starts the daemon, then follows its links one by one with a
// cursor into the backend's growing list of reports. Connection numbers 1, 2 and 3 tie a message
// to the link it came over. The proxy tests add an agent played over IPC, whose answer must come
// before any link can open.
constexpr const char* kDaemon = "KelvoroRemoteSupportUnattendedDaemon";

// The token a connection's "Authorization" header presents.
std::string presentedToken(const Report& open) {
    const auto bytes = common::util::base64Decode(open.text({"headers", "authorization"}));
    rapidjson::Document identity;
    // The decoded bytes carry no terminating null, so the length has to be passed.
    identity.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return identity.IsObject() && identity.HasMember("TokenValue") ? identity["TokenValue"].GetString() : "<none>";
}

// The members are built in the order declared: the backend needs the server settings, and both
// settings and role need the folder. A test holds its daemon in a local variable, which is gone
// before these are destroyed.
class DaemonBackendTest : public ::testing::Test {
protected:
    // The host decides the route: "localhost" is reached directly, kProxiedHost through squid.
    std::unique_ptr<testsupport::Subprocess> startDaemon(const std::string& host) {
        // The agent a launch would start: a program that ends at once; the
        // test plays the agent over IPC itself.
        std::ofstream(role.install() + "/KelvoroRemoteSupportUnattended") << "#!/bin/sh\nexit 0\n";
        // A file made by ofstream has no execute permission, and the daemon could not launch it
        // without one.
        fs::permissions(role.install() + "/KelvoroRemoteSupportUnattended", fs::perms::owner_all);
        return std::make_unique<testsupport::Subprocess>(
            std::vector<std::string>{role.program(), "-RegisteredProcess", "-NoDel", "1", "-WebsiteUrl",
                                     "wss://" + host + ":" + std::to_string(backend.port()) + "/ws",
                                     "-CompanyToken", "company-secret", "-HeartbeatPeriodInMs", "500"},
            std::vector<std::string>{}, false);
    }
    // The next connection the backend saw open, from report `from` on.
    std::optional<Report> nextOpen(std::size_t& from, std::chrono::milliseconds limit = 30s) {
        // The index found counts from the start of all reports, not from `from`. With an open at
        // index 4 the cursor becomes 5, so the next call cannot return the same link again; on a
        // timeout it stays where it was.
        const auto found = backend.waitFor([](const Report& r) { return r.kind() == "open"; }, limit, from);
        if (!found) {
            return std::nullopt;
        }
        from = *found + 1;
        return backend.reports()[*found];
    }
    // Searches from the first report by default, so a message that came before the call counts
    // too. The connection number keeps one from an earlier link from passing for it.
    bool receivedOn(const std::string& type, int connection, std::size_t from = 0) {
        return backend.waitForMessage(type, connection, 20s, from).has_value();
    }
    std::string unattendedFile(const char* key) const {
        return RoleInstall::memberOf(role.install() + "/unattended.json", key);
    }

    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    SessionBackend backend{"", settings.server, SessionBackend::Options{false, true}};
    RoleInstall role{kDaemon, testsupport::daemonMachine(folder)};
};

TEST_F(DaemonBackendTest, TheDaemonIsKnownByItsTokensReportsItselfAndEndsOnAnUninstall) {
    // Set before the start, since the daemon connects on its own and presents the company token at
    // once.
    ASSERT_TRUE(backend.command(SessionBackend::tokens("company-secret", "device-secret-1")));
    auto daemon = startDaemon("localhost");
    std::size_t from = 0;
    const auto first = nextOpen(from);
    ASSERT_TRUE(first) << role.log();
    EXPECT_EQ(presentedToken(*first), "company-secret");
    EXPECT_EQ(first->text({"path"}), "/ws");
    ASSERT_TRUE(receivedOn("DeviceUpdate", 1));
    // The company token's acceptance keeps the device token for good.
    ASSERT_TRUE(testsupport::waitFor([&] { return unattendedFile("DeviceToken") == "device-secret-1"; }, 20s));
    // Comes well within the wait because the daemon is started with a period of 500 ms.
    ASSERT_TRUE(receivedOn("Heartbeat", 1));

    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"SetDeviceName","DeviceName":"Front desk"})")));
    ASSERT_TRUE(backend.waitFor(
        [](const Report& report) {
            // The name has to be checked as well: connection 1 has already sent a DeviceUpdate,
            // which would otherwise satisfy the wait.
            return report.kind() == "received" && report.messageName() == "DeviceUpdate" &&
                   report.text({"message", "DeviceName"}) == "Front desk";
        },
        20s));

    // A dropped link comes back presenting the device token.
    ASSERT_TRUE(backend.command(R"({"do": "drop"})"));
    const auto second = nextOpen(from);
    ASSERT_TRUE(second) << role.log();
    EXPECT_EQ(presentedToken(*second), "device-secret-1");
    ASSERT_TRUE(receivedOn("DeviceUpdate", 2));

    // A new token: the link is opened again with it.
    ASSERT_TRUE(backend.command(SessionBackend::tokens("company-secret", "device-secret-2")));
    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UpdateDeviceToken","Token":"device-secret-2"})")));
    const auto third = nextOpen(from);
    ASSERT_TRUE(third) << role.log();
    EXPECT_EQ(presentedToken(*third), "device-secret-2");
    // Read once without waiting: the new token must be on disk by the time the link that presents
    // it is open.
    EXPECT_EQ(unattendedFile("DeviceToken"), "device-secret-2");
    ASSERT_TRUE(receivedOn("DeviceUpdate", 3));

    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UninstallYourself"})")));
    const auto status = daemon->wait(30s);
    ASSERT_TRUE(status.has_value());
    // This is the raw wait status, so 0 means a normal exit with code 0; death by a signal would
    // give another value.
    EXPECT_EQ(*status, 0);
    const std::string log = role.log();
    EXPECT_NE(log.find("Quit with reason: UninstallRequest"), std::string::npos) << log;
    for (const char* secret : {"company-secret", "device-secret-1", "device-secret-2"}) {
        EXPECT_EQ(role.logs().find(secret), std::string::npos) << secret;
    }
}

class DaemonThroughProxyTest : public DaemonBackendTest {
protected:
    // The base class and squid are complete when this body runs, so the port is known and the
    // proxy is set before a test starts the daemon.
    DaemonThroughProxyTest() { settings.setSystemProxy(squid.port()); }

    // The agent's answer to the daemon's question for credentials.
    void answerProxyQuestion(const std::wstring& user, const std::wstring& password) {
        // The question must name squid's own address and port, so a request for another proxy does
        // not match.
        const std::string question =
            IpcMessage::ToString(messages::ProxyPasswordRequest{"127.0.0.1:" + std::to_string(squid.port()), ""});
        ASSERT_TRUE(agent->waitFor("got Unattended " + question, 30s)) << role.log();
        agent->command("sync Unattended " + IpcMessage::ToString(messages::ProxyPasswordResponse{"", user, password, false}));
    }
    void connectAgent() {
        // The IPC peer is addressed by the installation id, so the agent can only be made once the
        // started daemon's id can be read.
        ASSERT_TRUE(testsupport::waitFor([&] { return !role.installationId().empty(); }));
        agent = std::make_unique<testsupport::IpcPeerProcess>(role.installationId(), "UnattendedUi", "Unattended");
        ASSERT_TRUE(agent->waitFor("connected Unattended")) << role.log();
    }

    testsupport::SquidProxy squid{{{"alice", "proxy-secret"}}, {testsupport::kProxiedHost}};
    std::unique_ptr<testsupport::IpcPeerProcess> agent;
};

TEST_F(DaemonThroughProxyTest, TheAgentsCredentialsOpenTheLinkThroughTheProxy) {
    ASSERT_TRUE(backend.command(SessionBackend::tokens("company-secret", "device-secret-1")));
    auto daemon = startDaemon(testsupport::kProxiedHost);
    connectAgent();
    // Must match the user squid was given, and come before the wait for the open, which proves
    // that squid accepted it.
    answerProxyQuestion(L"alice", L"proxy-secret");
    std::size_t from = 0;
    const auto open = nextOpen(from);
    ASSERT_TRUE(open) << role.log();
    EXPECT_EQ(presentedToken(*open), "company-secret");
    ASSERT_TRUE(receivedOn("DeviceUpdate", 1));
    ASSERT_TRUE(testsupport::waitFor([&] { return unattendedFile("DeviceToken") == "device-secret-1"; }, 20s));

    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UninstallYourself"})")));
    const auto status = daemon->wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(role.logs().find("proxy-secret"), std::string::npos);
    agent->quit();
}

TEST_F(DaemonThroughProxyTest, AnEmptyFieldInTheAgentsAnswerEndsTheDaemon) {
    auto daemon = startDaemon(testsupport::kProxiedHost);
    connectAgent();
    // A user name alone is not enough: the empty password makes the daemon quit as if the customer
    // had cancelled, with exit code 0.
    answerProxyQuestion(L"alice", L"");
    const auto status = daemon->wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_NE(role.log().find("Quit with reason: CustomerCancelledProxyAuthentication"), std::string::npos)
        << role.log();
    // The link never got through.
    EXPECT_FALSE(backend.waitFor([](const Report& r) { return r.kind() == "open"; }, 100ms).has_value());
    agent->quit();
}

}  // namespace
