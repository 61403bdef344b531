#pragma once

#include "macos/NetworkReachability.h"

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// A reachability target whose flags the test sets. The test keeps the state
// and changes it while the owner of the target holds it; change() calls the
// scheduled callback at once, as the run loop would.
class FakeNetworkReachability final : public macos::INetworkReachability {
public:
    struct State {
        // Nothing: the flags cannot be read.
        std::optional<std::uint32_t> flags;
        std::function<void(std::uint32_t)> callback;
        bool unscheduled = false;

        void change(std::uint32_t newFlags) {
            flags = newFlags;
            if (callback) {
                callback(newFlags);
            }
        }
    };

    explicit FakeNetworkReachability(std::shared_ptr<State> state) : _state(std::move(state)) {}

    bool getFlags(std::uint32_t& flags) const override {
        if (!_state->flags) {
            return false;
        }
        flags = *_state->flags;
        return true;
    }
    bool scheduleWithRunLoop(macos::IRunLoop&, std::function<void(std::uint32_t)> callback) override {
        _state->callback = std::move(callback);
        return true;
    }
    void unscheduleFromRunLoop() override {
        _state->callback = nullptr;
        _state->unscheduled = true;
    }

private:
    std::shared_ptr<State> _state;
};

}  // namespace testsupport
