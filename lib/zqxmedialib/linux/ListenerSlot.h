#pragma once

#include <mutex>

namespace zqxmedialib {

// One listener pointer of the program. A call holds the slot for its whole
// length, so set() waits for a call under way and no call reaches a listener
// once set() has replaced it. The lock is recursive: a listener may reset
// its own slot from inside a call.
template <typename Listener>
class ListenerSlot {
public:
    void set(Listener* listener) {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        _listener = listener;
    }

    bool isSet() const {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        return _listener != nullptr;
    }

    // Calls the function with the listener; nothing happens without one.
    template <typename Function>
    void call(Function&& function) const {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (_listener != nullptr) {
            function(*_listener);
        }
    }

private:
    mutable std::recursive_mutex _mutex;
    Listener* _listener = nullptr;
};

}  // namespace zqxmedialib
