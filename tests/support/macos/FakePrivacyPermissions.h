/*
 * Stands in for the system's privacy prompts and version during a test. The permission double
 * keeps grants, scripted answers and counters per permission; a request may turn a scripted answer
 * into a grant, which later checks then see. The two scope classes install a replacement in their
 * constructor and undo it in their destructor, so they must outlive the code that relies on it.
 */
#pragma once

#include "macos/PrivacyPermissions.h"
#include "macos/SystemVersion.h"

#include <map>
#include <memory>
#include <mutex>

namespace testsupport {

// Scripted privacy permissions that record every check and request. Install
// it for one test with ScopedPrivacyPermissions; a permission is withheld
// until granted.
class FakePrivacyPermissions final : public macos::IPrivacyPermissions {
public:
    bool isGranted(macos::PrivacyPermission permission) override {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_checks[permission];
        // Indexing the map adds a missing permission as false, which is what makes it withheld by
        // default.
        return _granted[permission];
    }

    bool request(macos::PrivacyPermission permission) override {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_requests[permission];
        // The grant is stored, so it lasts after setGrantOnRequest() is turned off again. Without
        // a scripted answer the request returns the current state, which is true if setGranted()
        // had already allowed it.
        if (_grantOnRequest[permission]) {
            _granted[permission] = true;
        }
        return _granted[permission];
    }

    void setGranted(macos::PrivacyPermission permission, bool granted) {
        std::lock_guard<std::mutex> lock(_mutex);
        _granted[permission] = granted;
    }
    // The user answers the system's prompt with "allow".
    void setGrantOnRequest(macos::PrivacyPermission permission, bool grant) {
        std::lock_guard<std::mutex> lock(_mutex);
        _grantOnRequest[permission] = grant;
    }
    int checks(macos::PrivacyPermission permission) {
        std::lock_guard<std::mutex> lock(_mutex);
        // Looking up a count is not itself a check; a permission that was never asked about gives
        // 0.
        return _checks[permission];
    }
    int requests(macos::PrivacyPermission permission) {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests[permission];
    }

private:
    // Guards the four maps below. The getters need it too, since indexing can insert an entry.
    std::mutex _mutex;
    std::map<macos::PrivacyPermission, bool> _granted;
    std::map<macos::PrivacyPermission, bool> _grantOnRequest;
    std::map<macos::PrivacyPermission, int> _checks;
    std::map<macos::PrivacyPermission, int> _requests;
};

// Makes a double the process's privacy permissions for one scope.
class ScopedPrivacyPermissions {
public:
    explicit ScopedPrivacyPermissions(std::shared_ptr<macos::IPrivacyPermissions> permissions) {
        macos::setPrivacyPermissions(std::move(permissions));
    }
    // Passes null rather than an earlier double, so an enclosing scope's permissions are not put
    // back.
    ~ScopedPrivacyPermissions() { macos::setPrivacyPermissions(nullptr); }
    ScopedPrivacyPermissions(const ScopedPrivacyPermissions&) = delete;
    ScopedPrivacyPermissions& operator=(const ScopedPrivacyPermissions&) = delete;
};

// Sets the believed macOS version for one scope.
class ScopedSystemVersion {
public:
    // The old version is read in the initializer, before the body replaces it; the other order
    // would save the new one.
    explicit ScopedSystemVersion(const macos::SystemVersion& version) : _previous(macos::systemVersion()) {
        macos::setSystemVersion(version);
    }
    // Nested scopes unwind correctly because each puts back the version it found.
    ~ScopedSystemVersion() { macos::setSystemVersion(_previous); }
    ScopedSystemVersion(const ScopedSystemVersion&) = delete;
    ScopedSystemVersion& operator=(const ScopedSystemVersion&) = delete;

private:
    macos::SystemVersion _previous;
};

}  // namespace testsupport
