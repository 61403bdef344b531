#pragma once

#include "common/events/IEventBus.h"
#include "common/logging/ILogger.h"

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace common::events {

class EventBus final : public IEventBus {
public:
    // The process's bus waits 500 ms per attempt; tests make buses of their
    // own with shorter waits.
    explicit EventBus(std::unique_ptr<ILogger> logger,
                      std::chrono::milliseconds lockAttemptTimeout = std::chrono::milliseconds(500));

    // The typed forms stay visible beside the overrides.
    using IEventBus::subscribe;
    using IEventBus::subscribeAndNotify;

    boost::signals2::connection subscribe(BaseEvent::Type type, Handler&& handler) override;
    boost::signals2::connection subscribeAndNotify(BaseEvent::Type type, Handler&& handler) override;
    bool post(const std::shared_ptr<BaseEvent>& event) override;

private:
    using Signal = boost::signals2::signal<void(const std::shared_ptr<BaseEvent>&)>;

    // Up to four attempts of one timeout each; a thread that holds the lock
    // already gets it again at once.
    bool tryLockMutex(std::unique_lock<std::recursive_timed_mutex>& lock);
    boost::signals2::connection connectLocked(BaseEvent::Type type, Handler&& handler);

    std::map<BaseEvent::Type, std::unique_ptr<Signal>> _signals;
    std::map<BaseEvent::Type, std::shared_ptr<BaseEvent>> _lastEvents;
    std::recursive_timed_mutex _mutex;
    std::unique_ptr<ILogger> _logger;
    const std::chrono::milliseconds _lockAttemptTimeout;
};

}  // namespace common::events
