#pragma once

#include "macos/ConsoleUser.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace testsupport {

// A console whose user a test sets; counts how often it was asked. Install
// it with ScopedInstall<macos::IConsoleUser>.
class FakeConsoleUser final : public macos::IConsoleUser {
public:
    std::optional<std::uint32_t> userId() override {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_reads;
        return _uid;
    }

    // Nothing: nobody is logged in.
    void set(std::optional<std::uint32_t> uid) {
        std::lock_guard<std::mutex> lock(_mutex);
        _uid = uid;
    }
    int reads() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _reads;
    }

private:
    std::mutex _mutex;
    std::optional<std::uint32_t> _uid;
    int _reads = 0;
};

}  // namespace testsupport
