#pragma once

#include "macos/SharedMemoryAccess.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The shared-memory stand-in as a test scripts it: answers as the Linux one
// does, unless told to refuse the rights (as a file system without access
// lists) or to report an object's access otherwise; records each restriction
// ("NAME UID" or "NAME -"). Install it with ScopedInstall.
class ScriptedSharedMemoryAccess final : public macos::ISharedMemoryAccess {
public:
    bool restrictTo(const std::string& name, std::optional<std::uint32_t> user) override {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _restrictions.push_back(name + " " + (user ? std::to_string(*user) : std::string("-")));
            if (_refuse) {
                return false;
            }
        }
        return _real->restrictTo(name, user);
    }
    std::optional<macos::SharedObjectAccess> access(const std::string& name) override {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            const auto scripted = _access.find(name);
            if (scripted == _access.end()) {
                return _real->access(name);
            }
            auto access = scripted->second;
            // Still the object the name leads to, as the real one tells it.
            if (const auto real = _real->access(name)) {
                access.identity = real->identity;
            }
            return access;
        }
    }
    std::vector<std::string> namesStartingWith(const std::string& prefix) override {
        return _real->namesStartingWith(prefix);
    }

    void refuseRestrictions(bool refuse) {
        std::lock_guard<std::mutex> lock(_mutex);
        _refuse = refuse;
    }
    void setAccess(const std::string& name, macos::SharedObjectAccess access) {
        std::lock_guard<std::mutex> lock(_mutex);
        _access[name] = std::move(access);
    }
    std::vector<std::string> restrictions() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _restrictions;
    }

private:
    std::shared_ptr<macos::ISharedMemoryAccess> _real = macos::ISharedMemoryAccess::create();
    mutable std::mutex _mutex;
    bool _refuse = false;
    std::map<std::string, macos::SharedObjectAccess> _access;
    std::vector<std::string> _restrictions;
};

}  // namespace testsupport
