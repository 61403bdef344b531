#pragma once

#include "macos/SharedMemoryAccess.h"

#include <atomic>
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
    std::optional<macos::ForeignObject> removeForeign(const std::string& name) override {
        return _real->removeForeign(name);
    }
    // The real watch, which also tells each access scripted from now on.
    std::unique_ptr<macos::ISharedObjectWatch> watch() override {
        return std::make_unique<Watch>(_real->watch(), _scripted);
    }

    void refuseRestrictions(bool refuse) {
        std::lock_guard<std::mutex> lock(_mutex);
        _refuse = refuse;
    }
    void setAccess(const std::string& name, macos::SharedObjectAccess access) {
        std::lock_guard<std::mutex> lock(_mutex);
        _access[name] = std::move(access);
        ++*_scripted;
    }
    std::vector<std::string> restrictions() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _restrictions;
    }

private:
    class Watch final : public macos::ISharedObjectWatch {
    public:
        Watch(std::unique_ptr<macos::ISharedObjectWatch> real, std::shared_ptr<std::atomic<int>> scripted)
            : _real(std::move(real)), _scripted(std::move(scripted)), _seen(_scripted->load()) {}
        bool add(const std::string& name) override { return _real->add(name); }
        void remove(const std::string& name) override { _real->remove(name); }
        bool changed() override {
            const int now = _scripted->load();
            const bool scripted = now != _seen;
            _seen = now;
            return _real->changed() || scripted;
        }

    private:
        std::unique_ptr<macos::ISharedObjectWatch> _real;
        std::shared_ptr<std::atomic<int>> _scripted;
        int _seen;
    };

    std::shared_ptr<std::atomic<int>> _scripted = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<macos::ISharedMemoryAccess> _real = macos::ISharedMemoryAccess::create();
    mutable std::mutex _mutex;
    bool _refuse = false;
    std::map<std::string, macos::SharedObjectAccess> _access;
    std::vector<std::string> _restrictions;
};

}  // namespace testsupport
