#pragma once

#include "macos/Keychain.h"
#include "macos/KeychainCertificates.h"
#include "macos/PreferredLanguages.h"
#include "macos/SystemProxies.h"

#include <string>
#include <vector>

namespace testsupport {

// Points the keychain stand-in at a test folder for one test.
class ScopedKeychainFolder {
public:
    explicit ScopedKeychainFolder(const std::string& folder) : _previous(macos::keychainFolder()) {
        macos::setKeychainFolder(folder);
    }
    ~ScopedKeychainFolder() { macos::setKeychainFolder(_previous); }
    ScopedKeychainFolder(const ScopedKeychainFolder&) = delete;
    ScopedKeychainFolder& operator=(const ScopedKeychainFolder&) = delete;

private:
    std::string _previous;
};

// Gives the user the preferred languages for one test.
class ScopedPreferredLanguages {
public:
    explicit ScopedPreferredLanguages(std::vector<std::string> languages) {
        macos::setPreferredLanguages(std::move(languages));
    }
    ~ScopedPreferredLanguages() { macos::resetPreferredLanguages(); }
    ScopedPreferredLanguages(const ScopedPreferredLanguages&) = delete;
    ScopedPreferredLanguages& operator=(const ScopedPreferredLanguages&) = delete;
};

// Makes the trust store's sources a test's own: the roots bundle (empty: none)
// and the CA folder.
class ScopedCertificateSources {
public:
    ScopedCertificateSources(const std::string& bundle, const std::string& folder)
        : _bundle(macos::systemCertificateBundle()), _folder(macos::certificateFolder()) {
        macos::setSystemCertificateBundle(bundle);
        macos::setCertificateFolder(folder);
    }
    ~ScopedCertificateSources() {
        macos::setSystemCertificateBundle(_bundle);
        macos::setCertificateFolder(_folder);
    }
    ScopedCertificateSources(const ScopedCertificateSources&) = delete;
    ScopedCertificateSources& operator=(const ScopedCertificateSources&) = delete;

private:
    std::string _bundle;
    std::string _folder;
};

// Points the system proxy settings at a test's file for one test.
class ScopedSystemProxiesFile {
public:
    explicit ScopedSystemProxiesFile(const std::string& path) : _previous(macos::systemProxiesFile()) {
        macos::setSystemProxiesFile(path);
    }
    ~ScopedSystemProxiesFile() { macos::setSystemProxiesFile(_previous); }
    ScopedSystemProxiesFile(const ScopedSystemProxiesFile&) = delete;
    ScopedSystemProxiesFile& operator=(const ScopedSystemProxiesFile&) = delete;

private:
    std::string _previous;
};

}  // namespace testsupport
