// The attended service's program end to end: registered with our launchctl
// in an installation of its own, connected to the backend stand-in over TLS
// from a test CA, restarted by launchctl after a kill, and ended by the
// technician.
#include "service/session/BackendPeer.h"

#include "support/RoleInstall.h"
#include "support/SessionBackend.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/WaitFor.h"
#include "support/LaunchRecord.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace p = sessiontest::peer;
using testsupport::SessionBackend;
using Report = SessionBackend::Report;

constexpr const char* kServiceLabel = "com.kelvoro.remotesupport.agent.attended";
const std::string kInstallationId = "e2e" + std::to_string(::getpid());

// The backend's certificate from a CA that only the installation trusts.
struct Pki {
    explicit Pki(const testsupport::TempDir& folder)
        : maker(folder.file("pki")),
          ca(maker.selfSigned("ca", testsupport::CertificateSpec::authority("Quillon Test CA"))),
          server(maker.issue("server", testsupport::CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"}),
                             ca)),
          trusted(folder.file("trusted")) {
        fs::create_directories(trusted);
        fs::copy_file(ca.certificate, trusted + "/ca.pem");
    }

    testsupport::TestCertificateMaker maker;
    testsupport::TestCertificate ca;
    testsupport::TestCertificate server;
    std::string trusted;
};

class AttendedServiceTest : public ::testing::Test {
protected:
    // The pid launchctl lists for the job, or 0.
    int listedPid(const std::string& label) const {
        std::string listed;
        role.launchctl({"list"}, &listed);
        std::istringstream lines(listed);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string pid, status, name;
            if (fields >> pid >> status >> name && name == label && pid != "-") {
                return std::stoi(pid);
            }
        }
        return 0;
    }

    // The Mac's announcement on a connection: its session id.
    std::string announcedSession(int connection) {
        const auto found = backend.waitForMessage("ConnectToSession", connection, 60s);
        return found ? backend.reports()[*found].text({"message", "Payload", "SessionId"}) : "";
    }

    testsupport::TempDir folder;
    Pki pki{folder};
    SessionBackend backend{QUILLON_SESSION_PROTOCOL_PYTHON_DIR, pki.server};
    testsupport::RoleInstall role{
        "SolvaneRemoteSupportDaemon",
        testsupport::RoleInstall::Options{{"--throttle-interval", "1"},
                                          {"SolvaneRemoteSupport", "SolvaneRemoteSupportLoggerProcess"},
                                          {"\"certificateBundle\": \"\"", "\"certificateFolder\": \"" + pki.trusted + "\""},
                                          kInstallationId}};
};

TEST_F(AttendedServiceTest, RegisteredServiceRejoinsAfterAKillAndRemovesItselfWhenTheTechnicianEnds) {
    const std::string url = "wss://localhost:" + std::to_string(backend.port()) + "/session/S-1";
    ASSERT_EQ(role.run({"-SessionId", "S-1", "-WebsocketUrl", url, "-InstallationId", kInstallationId, "-LogLevel", "0"}), 0);
    ASSERT_EQ(announcedSession(1), "S-1") << role.log();
    ASSERT_TRUE(backend.command(SessionBackend::accept({})));
    const int first = listedPid(kServiceLabel);
    ASSERT_GT(first, 0);

    // launchd's KeepAlive brings a killed instance back after the throttle;
    // the session is found again from the parameter file.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_EQ(announcedSession(2), "S-1") << role.log();
    const int second = listedPid(kServiceLabel);
    EXPECT_NE(second, first);
    EXPECT_GT(second, 0);
    EXPECT_EQ(backend.reports()[*backend.waitFor([](const Report& r) { return r.kind() == "open" && r.connection() == 2; }, 0ms)]
                  .text({"path"}),
              "/session/S-1");
    const std::string log = role.log();
    EXPECT_EQ(log.find("Session initialization by PIN code"), std::string::npos);
    EXPECT_EQ(log.find("Init session failed."), std::string::npos);
    ASSERT_TRUE(backend.command(SessionBackend::accept({})));

    // The technician ends the session: the service tells the backend, and
    // the installation goes with its registrations.
    ASSERT_TRUE(backend.command(SessionBackend::event(p::endedEvent("e-9", 9000, 1))));
    EXPECT_TRUE(backend.waitForMessage("CustomerSessionEnd", 2, 20s));
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(second); }, 30s));
    const bool removed = testsupport::waitFor([&] { return !fs::exists(role.install()); }, 10s);
    std::string left;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(role.install(), ignored)) {
        left += " " + entry.path().filename().string();
    }
    EXPECT_TRUE(removed) << "left:" << left;
    EXPECT_FALSE(fs::exists(role.file("files/Library/LaunchAgents/" + std::string(kServiceLabel) + ".plist")));
    EXPECT_FALSE(fs::exists(role.file("files/Library/LaunchAgents/com.kelvoro.remotesupport.agent.AttendedUi.plist")));
    std::string listed;
    role.launchctl({"list"}, &listed);
    EXPECT_EQ(listed, "PID\tStatus\tLabel\n");
}

}  // namespace
