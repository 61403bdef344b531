#pragma once

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskSchedulerController.h"

#include <memory>
#include <string>

namespace common {

// A queue handle over a weak reference to its scheduler: once the scheduler
// is gone every operation quietly does nothing. Destroying the handle
// finishes the queue, so its pending tasks run before it is gone.
class TaskQueue final : public ITaskQueue {
public:
    TaskQueue(std::weak_ptr<ITaskSchedulerController> scheduler, std::string name, std::unique_ptr<ILogger> logger);
    ~TaskQueue() override;
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    std::string getName() const override;
    TaskId push(Task task, std::int64_t delayMs, TaskPriority priority) override;
    TaskId push(Task task, TaskPriority priority) override;
    void flush(Predicate predicate, bool force) override;
    void finish(Task task, bool dropPending) override;
    bool hasTask() const override;

private:
    std::weak_ptr<ITaskSchedulerController> _scheduler;
    std::string _name;
    std::unique_ptr<ILogger> _logger;
};

}  // namespace common
