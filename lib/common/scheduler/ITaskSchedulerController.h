#pragma once

#include "common/scheduler/ITaskQueue.h"

#include <cstdint>
#include <string>

namespace common {

// What a queue handle calls back into; every operation names the queue by its
// full name.
class ITaskSchedulerController {
public:
    virtual ~ITaskSchedulerController() = default;

    virtual ITaskQueue::TaskId push(const std::string& queueName, ITaskQueue::Task task,
                                    std::int64_t delayMs, ITaskQueue::TaskPriority priority) = 0;
    virtual void flush(const std::string& queueName, ITaskQueue::Predicate predicate, bool force) = 0;
    virtual void finish(const std::string& queueName, ITaskQueue::Task task, bool dropPending) = 0;
    virtual bool hasTask(const std::string& queueName) const = 0;
};

}  // namespace common
