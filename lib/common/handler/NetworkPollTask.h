#pragma once

#include "common/logging/ILogger.h"
#include "common/scheduler/ISteadyClock.h"
#include "common/scheduler/ITaskQueue.h"

#include <functional>
#include <memory>

namespace common::handler {

// The repeating task through which the network layer's completions run on the
// main thread: polls once per run, never waiting, and reruns at once. A poll
// that took two seconds or more is reported.
class NetworkPollTask {
public:
    NetworkPollTask(std::function<void()> poll, std::shared_ptr<ISteadyClock> clock,
                    std::shared_ptr<const ILogger> logger);

    void operator()(bool& reschedule, ITaskQueue::TaskId id) const;

private:
    std::function<void()> _poll;
    std::shared_ptr<ISteadyClock> _clock;
    std::shared_ptr<const ILogger> _logger;
};

}  // namespace common::handler
