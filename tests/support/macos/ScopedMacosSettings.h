#pragma once

#include "macos/Keychain.h"
#include "macos/PreferredLanguages.h"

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

}  // namespace testsupport
