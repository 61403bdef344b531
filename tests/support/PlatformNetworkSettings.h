#pragma once

// The network settings of a Qt platform adapter under test: the keychain and
// system-proxy stand-ins in the test's folder, and TLS peers' certificates
// from a test CA that the trust stand-in holds.
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/macos/ScopedMacosSettings.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// A name only a test's proxy knows (as 127.0.0.1): Qt never proxies
// loopback addresses or "localhost", so traffic meant for the proxy names
// its peer so.
constexpr const char* kProxiedHost = "quillon-peer.test";

// Made before anything of the platform: the settings must be in place when
// the platform first reads them.
class PlatformNetworkSettings {
public:
    explicit PlatformNetworkSettings(const TempDir& folder)
        : maker(folder.file("pki")),
          ca(maker.selfSigned("ca", CertificateSpec::authority("Quillon Test CA"))),
          server(maker.issue("server", CertificateSpec::server("localhost", {"localhost", kProxiedHost}, {"127.0.0.1"}),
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
    std::string writeStandIns(const TempDir& folder) const {
        return folder.write("standins.json", R"({"keychainFolder": ")" + macos::keychainFolder() +
                                                 R"(", "certificateBundle": "", "certificateFolder": ")" +
                                                 _trustedFolder + R"(", "proxiesFile": ")" + _proxiesFile + R"("})");
    }

    TestCertificateMaker maker;
    TestCertificate ca;
    // For localhost, kProxiedHost and 127.0.0.1.
    TestCertificate server;

private:
    static std::string trustedFolder(const TempDir& folder, const TestCertificate& ca) {
        const std::string trusted = folder.file("trusted");
        std::filesystem::create_directories(trusted);
        std::filesystem::copy_file(ca.certificate, trusted + "/ca.pem");
        return trusted;
    }

    std::string _trustedFolder;
    ScopedCertificateSources _trust;
    ScopedKeychainFolder _keychain;
    std::string _proxiesFile;
    ScopedSystemProxiesFile _proxies;
};

}  // namespace testsupport
