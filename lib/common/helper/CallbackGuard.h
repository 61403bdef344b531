#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace common {

// Keeps callbacks that other components hold, and may call from any thread,
// from reaching their owner once it is gone. The owner wraps each callback
// it hands out and closes the guard first thing when it goes: close() waits
// for a wrapped call that is running, and every later call does nothing.
class CallbackGuard {
public:
    CallbackGuard() = default;
    CallbackGuard(const CallbackGuard&) = delete;
    CallbackGuard& operator=(const CallbackGuard&) = delete;
    ~CallbackGuard() { close(); }

    // The callback, run only while the guard is open. A wrapped call may make
    // another one on the same thread.
    template <typename Callback>
    auto wrap(Callback callback) const {
        return [state = _state, callback = std::move(callback)](auto&&... arguments) mutable {
            const std::lock_guard<std::recursive_mutex> lock(state->mutex);
            if (state->open) {
                callback(std::forward<decltype(arguments)>(arguments)...);
            }
        };
    }

    void close() {
        const std::lock_guard<std::recursive_mutex> lock(_state->mutex);
        _state->open = false;
    }

private:
    struct State {
        std::recursive_mutex mutex;
        bool open = true;
    };

    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace common
