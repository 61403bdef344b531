/*
 * Swaps and calls one handler under a recursive mutex, so set() waits for a delivery on another
 * thread but not for its own.
 */
#include "qtplatform/MessageHandlerSlot.h"

void MessageHandlerSlot::set(Handler handler) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _handler = std::make_shared<Handler>(std::move(handler));
}

void MessageHandlerSlot::reset() {
    set(Handler());
}

void MessageHandlerSlot::deliver(const std::string& message) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Held for the call: the handler may replace itself meanwhile.
    const std::shared_ptr<Handler> handler = _handler;
    // After reset() the slot holds an empty function, and the message is dropped.
    if (*handler) {
        (*handler)(message);
    }
}
