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

// The lock-free form, for callbacks that run on the owner's own thread (its
// task queue, or the queue of a link it shares) and may outlive it there:
// each wrapped callback is called with the owner while the owner lives, and
// does nothing once the owner has closed the guard (first thing when it
// goes). It does not wait for a call running on another thread.
template <typename Owner>
class OwnerGuard {
public:
    explicit OwnerGuard(Owner& owner) : _owner(std::make_shared<Owner*>(&owner)) {}
    OwnerGuard(const OwnerGuard&) = delete;
    OwnerGuard& operator=(const OwnerGuard&) = delete;

    // The callback, given the owner before its own arguments.
    template <typename Callback>
    auto wrap(Callback callback) const {
        return [owner = std::weak_ptr<Owner*>(_owner), callback = std::move(callback)](auto&&... arguments) mutable {
            if (const auto alive = owner.lock()) {
                callback(**alive, std::forward<decltype(arguments)>(arguments)...);
            }
        };
    }

    void close() { _owner.reset(); }

    // Expires when the guard closes.
    std::weak_ptr<const void> token() const { return _owner; }

private:
    std::shared_ptr<Owner*> _owner;
};

}  // namespace common
