// The attended service's initialisation by PIN code as a whole program:
// registered with our launchctl, which starts the registered instance; the
// PIN code in its parameter file; the backend stand-in's website and web
// socket under the backend's test names, which squid, the installation's
// system proxy, alone resolves.
#include "support/LaunchRecord.h"
#include "support/RoleInstall.h"
#include "support/SessionBackend.h"
#include "support/SquidProxy.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::SessionBackend;
using Report = SessionBackend::Report;

constexpr const char* kServiceLabel = "com.kelvoro.remotesupport.agent.attended";
constexpr const char* kPin = "918273";
const std::string kInstallationId = "e2einit" + std::to_string(::getpid());

class AttendedServiceInitTest : public ::testing::Test {
protected:
    explicit AttendedServiceInitTest(const std::map<std::string, std::string>& digestUsers = {})
        : squid(testsupport::SquidProxy::Options{{}, digestUsers, {"www.quillon.test", "ws.quillon.test"}}) {
        std::ostringstream proxies;
        proxies << R"({"HTTPEnable": 1, "HTTPProxy": "127.0.0.1", "HTTPPort": )" << squid.port()
                << R"(, "HTTPSEnable": 1, "HTTPSProxy": "127.0.0.1", "HTTPSPort": )" << squid.port() << "}";
        folder.write("proxies.json", proxies.str());
    }

    std::string website() const { return "https://www.quillon.test:" + std::to_string(backend.restPort()); }
    std::string websocket() const {
        return "wss://ws.quillon.test:" + std::to_string(backend.port()) + "/session/unnamed";
    }
    std::string storedPin() const { return testsupport::RoleInstall::memberOf(role.install() + "/params.json", "PinCode"); }

    // The PIN code reaches the service as the product hands it over: in the
    // installation's parameter file, which the registering run keeps.
    void registerService(const std::vector<std::string>& more = {}) {
        const std::string params = role.install() + "/params.json";
        std::ofstream(params) << R"({"PinCode": ")" << kPin << R"("})";
        ::chmod(params.c_str(), 0600);
        std::vector<std::string> arguments{"-WebsiteUrl", website(), "-InstallationId", kInstallationId,
                                           "-LogLevel",   "0"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        ASSERT_EQ(role.run(arguments), 0) << role.log();
    }

    int servicePid() const { return role.listedPid(kServiceLabel); }

    // The initialisation requests that reached the stand-in.
    std::vector<Report> initRequests() const {
        std::vector<Report> found;
        for (const Report& request : backend.requests()) {
            if (request.text({"endpoint"}) == "InitPrivateSession") {
                found.push_back(request);
            }
        }
        return found;
    }

    testsupport::TempDir folder;
    testsupport::TestCertificateMaker maker{folder.file("pki")};
    testsupport::TestCertificate ca{maker.selfSigned("ca", testsupport::CertificateSpec::authority("Quillon Test CA"))};
    testsupport::TestCertificate server{maker.issue(
        "server", testsupport::CertificateSpec::server("www.quillon.test", {"www.quillon.test", "ws.quillon.test"}),
        ca)};
    std::string trusted = [this] {
        const std::string path = folder.file("trusted");
        fs::create_directories(path);
        fs::copy_file(ca.certificate, path + "/ca.pem");
        return path;
    }();
    SessionBackend backend{QUILLON_SESSION_PROTOCOL_PYTHON_DIR, server, {true}};
    testsupport::SquidProxy squid;
    testsupport::RoleInstall role{
        "SolvaneRemoteSupportDaemon",
        testsupport::RoleInstall::Options{{"--throttle-interval", "1"},
                                          {"SolvaneRemoteSupport", "SolvaneRemoteSupportLoggerProcess"},
                                          {"\"certificateBundle\": \"\"", "\"certificateFolder\": \"" + trusted + "\"",
                                           "\"proxiesFile\": \"" + folder.file("proxies.json") + "\""},
                                          kInstallationId}};
};

class AttendedServiceProxyInitTest : public AttendedServiceInitTest {
protected:
    AttendedServiceProxyInitTest() : AttendedServiceInitTest({{"alice", "proxy-secret"}}) {}
};

// The proxy wants credentials and nobody answers the user interface's
// question: at the limit the initialisation fails as any failed one does,
// the service ends and its installation goes. Before the limit nothing
// ends it.
TEST_F(AttendedServiceProxyInitTest, AnUnansweredProxyQuestionEndsInInitFailedAtTheLimit) {
    constexpr auto kLimit = 3s;
    registerService({"-ProxyCredentialsTimeoutInMs", std::to_string(kLimit.count() * 1000)});
    // The log goes with the installation: a second name for it keeps it.
    const std::string log = role.install() + "/appdata/SolvaneRemoteSupportDaemon.log";
    const std::string kept = folder.file("service.log");
    ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(log); }, 30s));
    fs::create_hard_link(log, kept);

    const auto refused = [&] {
        for (const std::string& line : squid.accessLog()) {
            if (line.find("/407 ") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(testsupport::waitFor(refused, 60s)) << testsupport::readFile(kept);
    const auto asked = std::chrono::steady_clock::now();
    const int pid = servicePid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(pid); }, kLimit + 20s))
        << testsupport::readFile(kept);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, kLimit - 500ms) << "not before the limit";

    EXPECT_TRUE(testsupport::waitFor([&] { return !fs::exists(role.install()); }, 20s));
    EXPECT_EQ(servicePid(), 0) << "launchd does not start it again";
    EXPECT_TRUE(initRequests().empty()) << "nothing got past the proxy";
    const std::string text = testsupport::readFile(kept);
    EXPECT_NE(text.find("session request waits for the proxy credentials"), std::string::npos) << text;
    EXPECT_NE(text.find("session request failed, no proxy credentials came within 3 s"), std::string::npos) << text;
    EXPECT_NE(text.find("Quit with reason: InitFailed"), std::string::npos) << text;
}

// An accepted answer that names no session id: the session starts, and the
// PIN code stays, so a restart (here after a crash) finds the session again
// by it instead of sending an empty one.
TEST_F(AttendedServiceInitTest, AnAnswerWithoutASessionIdKeepsThePinForTheRestart) {
    for (int answer = 0; answer < 2; ++answer) {
        ASSERT_TRUE(backend.command(
            SessionBackend::answer("InitPrivateSession", 201, R"({"WebsocketUrl":")" + websocket() + R"("})")));
    }
    registerService();
    ASSERT_TRUE(backend.waitForMessage("ConnectToSession", 1, 60s)) << role.log();
    EXPECT_EQ(storedPin(), kPin);
    EXPECT_NE(role.log().find("the backend named no session id: the PIN code is kept"), std::string::npos);
    ASSERT_TRUE(backend.command(SessionBackend::accept({})));

    const int first = servicePid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(backend.waitForMessage("ConnectToSession", 2, 60s)) << role.log();
    const auto requests = initRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const Report& request : requests) {
        EXPECT_NE(request.text({"body"}).find(std::string(R"("PrivateCode":")") + kPin + '"'), std::string::npos)
            << request.line();
    }
    EXPECT_EQ(role.log().find("Quit with reason: InitFailed"), std::string::npos);
}

}  // namespace
