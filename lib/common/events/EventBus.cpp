/*
 * Delivers events synchronously, on the posting thread, to the handlers subscribed to their type,
 * and keeps the last event of each type for late subscribers. One recursive mutex guards the
 * signals and the kept events and stays held while handlers run. A handler may therefore call the
 * bus again from its own thread, but a slow one makes other threads wait and perhaps fail.
 */
#include "common/events/EventBus.h"

#include <utility>

namespace common::events {

namespace {
// With the default wait of 500 ms, a caller gives up after about two seconds.
constexpr int kLockAttempts = 4;
}  // namespace

IEventBus& IEventBus::instance() {
    static EventBus bus(ILogger::create("EventBus"));
    return bus;
}

EventBus::EventBus(std::unique_ptr<ILogger> logger, std::chrono::milliseconds lockAttemptTimeout)
    : _logger(std::move(logger)), _lockAttemptTimeout(lockAttemptTimeout) {}

bool EventBus::tryLockMutex(std::unique_lock<std::recursive_timed_mutex>& lock) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (lock.try_lock_until(std::chrono::steady_clock::now() + _lockAttemptTimeout)) {
            return true;
        }
    }
    return false;
}

boost::signals2::connection EventBus::subscribe(BaseEvent::Type type, Handler&& handler) {
    std::unique_lock<std::recursive_timed_mutex> lock(_mutex, std::defer_lock);
    if (!tryLockMutex(lock)) {
        _logger->error("failed to subscribe, mutex lock can't be acquired in time");
        // An empty connection: the handler is not subscribed, and the caller can tell by
        // connected() being false.
        return {};
    }
    return connectLocked(type, std::move(handler));
}

boost::signals2::connection EventBus::subscribeAndNotify(BaseEvent::Type type, Handler&& handler) {
    std::unique_lock<std::recursive_timed_mutex> lock(_mutex, std::defer_lock);
    if (!tryLockMutex(lock)) {
        _logger->error("failed to subscribe, mutex lock can't be acquired in time");
        return {};
    }
    // The replay and the connection happen under one lock, so no other thread's event can fall
    // between them. The handler is not yet connected during the replay, so an event of this type
    // that it posts itself does not come back to it.
    const auto last = _lastEvents.find(type);
    if (last != _lastEvents.end()) {
        // A copy: the handler may post and replace the kept event.
        const std::shared_ptr<BaseEvent> event = last->second;
        handler(event);
    }
    return connectLocked(type, std::move(handler));
}

boost::signals2::connection EventBus::connectLocked(BaseEvent::Type type, Handler&& handler) {
    auto& signal = _signals[type];
    if (!signal) {
        signal = std::make_unique<Signal>();
    }
    return signal->connect(std::move(handler), boost::signals2::at_back);
}

bool EventBus::post(const std::shared_ptr<BaseEvent>& event) {
    std::unique_lock<std::recursive_timed_mutex> lock(_mutex, std::defer_lock);
    if (!tryLockMutex(lock)) {
        _logger->error("failed to post event, mutex lock can't be acquired in time");
        return false;
    }
    const BaseEvent::Type type = event->type();
    const auto found = _signals.find(type);
    if (found == _signals.end()) {
        // With no subscription ever made for the type, the event is not kept either, and a later
        // subscribeAndNotify will not replay it.
        return false;
    }
    // Stored before delivery, so a handler that calls subscribeAndNotify for this type is given
    // the current event, not the one before.
    _lastEvents[type] = event;
    (*found->second)(event);
    return true;
}

}  // namespace common::events
