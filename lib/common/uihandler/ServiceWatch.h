#pragma once

#include "common/scheduler/ISteadyClock.h"
#include "common/uihandler/ServiceLossRule.h"

#include <chrono>
#include <functional>
#include <memory>

namespace common {

class ILogger;
class ITaskQueue;
class ITaskScheduler;

namespace uihandler {

// How a user interface follows its service: the 10 s of ServiceLossRule,
// asked at every loss notice and every half second besides, so that the user
// interface of a service that is gone ends within its 10 s whether or not the
// IPC layer reports anything more; and an IPC that cannot start (its queue
// taken, an installation id that names no queue) gives the service up at
// once, since it can never be reached. The give-up runs once, from a task
// of the watch's own queue or within a loss notice, and must not end the
// application there and then (it posts the end); nothing is given up after
// stop(). Main thread only.
class ServiceWatch {
public:
    static constexpr std::chrono::milliseconds kCheckInterval{500};

    explicit ServiceWatch(std::shared_ptr<ISteadyClock> clock);
    ~ServiceWatch();
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    // From the application's init, once its IPC controller was started (with
    // `ipcStarted` its start()'s result); the logger outlives the watch.
    void start(bool ipcStarted, ITaskScheduler& scheduler, ILogger& logger, std::function<void()> giveUp);
    void stop();

    void connected();
    // A loss notice: true when the service is given up now or was before,
    // false when the user interface tries again.
    bool lost();
    bool isConnected() const { return _rule.isConnected(); }

private:
    void giveUp();
    // The service stayed out of reach past the patience.
    void giveUpAsLost();

    ServiceLossRule _rule;
    ILogger* _logger = nullptr;
    std::function<void()> _giveUp;
    bool _givenUp = false;
    std::unique_ptr<ITaskQueue> _queue;
};

}  // namespace uihandler
}  // namespace common
