#pragma once

// What the tests of the adapter's network side share: a platform over the
// real keychain and proxy-settings stand-ins in the test's folder, TLS peers'
// certificates from a test CA that the trust stand-in holds, and the task
// queues run until a condition holds.
#include "PlatformFixture.h"

#include "macos/Keychain.h"
#include "support/TestCertificates.h"
#include "support/macos/ScopedMacosSettings.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace qtplatformtest {

// A name only the test's proxy knows (as 127.0.0.1): Qt never proxies
// loopback addresses or "localhost", so traffic meant for the proxy names
// its peer so.
constexpr const char* kProxiedHost = "quillon-peer.test";

inline std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

// Made before anything of the platform: the settings must be in place when
// the platform first reads them.
class NetworkSettings {
public:
    explicit NetworkSettings(const testsupport::TempDir& folder)
        : maker(folder.file("pki")),
          ca(maker.selfSigned("ca", testsupport::CertificateSpec::authority("Quillon Test CA"))),
          server(maker.issue("server",
                             testsupport::CertificateSpec::server("localhost", {"localhost", kProxiedHost},
                                                                  {"127.0.0.1"}),
                             ca)),
          _trustedFolder(trustedFolder(folder, ca)),
          _trust("", _trustedFolder),
          _keychain(folder.file("keychain")),
          _proxiesFile(folder.file("proxies.json")),
          _proxies(_proxiesFile) {}

    // The system's HTTP and HTTPS proxy, or none (port 0).
    void setSystemProxy(std::uint16_t port) const {
        std::ostringstream text;
        text << R"({"HTTPEnable": )" << (port != 0 ? 1 : 0) << R"(, "HTTPProxy": "127.0.0.1", "HTTPPort": )" << port
             << R"(, "HTTPSEnable": )" << (port != 0 ? 1 : 0) << R"(, "HTTPSProxy": "127.0.0.1", "HTTPSPort": )"
             << port << "}";
        std::ofstream(_proxiesFile) << text.str();
    }

    // The same settings for a program of the test, as its standins.json.
    std::string writeStandIns(const testsupport::TempDir& folder) const {
        return folder.write("standins.json", R"({"keychainFolder": ")" + macos::keychainFolder() +
                                                 R"(", "certificateBundle": "", "certificateFolder": ")" +
                                                 _trustedFolder + R"(", "proxiesFile": ")" + _proxiesFile + R"("})");
    }

    testsupport::TestCertificateMaker maker;
    testsupport::TestCertificate ca;
    testsupport::TestCertificate server;

private:
    static std::string trustedFolder(const testsupport::TempDir& folder, const testsupport::TestCertificate& ca) {
        const std::string trusted = folder.file("trusted");
        std::filesystem::create_directories(trusted);
        std::filesystem::copy_file(ca.certificate, trusted + "/ca.pem");
        return trusted;
    }

    std::string _trustedFolder;
    testsupport::ScopedCertificateSources _trust;
    testsupport::ScopedKeychainFolder _keychain;
    std::string _proxiesFile;
    testsupport::ScopedSystemProxiesFile _proxies;
};

class NetworkTest : public LoggedTest {
protected:
    // Runs the scheduler's due tasks until the condition holds; false when
    // it does not within the (real) time.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            scheduler->advanceTicks(1);
            if (condition()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    // Runs the due tasks for a while, for what must not happen.
    void runFor(std::chrono::milliseconds duration) {
        runUntil([] { return false; }, duration);
    }

    NetworkSettings settings{folder};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform = createQtCorePlatform(scheduler, *credentials, "qtplatform_tests", "en");
};

}  // namespace qtplatformtest
