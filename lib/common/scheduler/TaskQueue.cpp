/*
 * Forwards each operation to the scheduler under the queue's full name, which is how the scheduler
 * tells queues apart. The weak reference is locked anew for every call, so a handle may outlive
 * its scheduler.
 */
#include "common/scheduler/TaskQueue.h"

#include <utility>

namespace common {

TaskQueue::TaskQueue(std::weak_ptr<ITaskSchedulerController> scheduler, std::string name,
                     std::unique_ptr<ILogger> logger)
    : _scheduler(std::move(scheduler)), _name(std::move(name)), _logger(std::move(logger)) {
    _logger->trace("create task queue: '%s'", _name.c_str());
}

TaskQueue::~TaskQueue() {
    _logger->trace("destroy task queue: '%s'", _name.c_str());
    // Must run while _name and _scheduler still exist. After an explicit finish the queue is no
    // longer live, so this empty task is refused and nothing runs.
    finish([](bool&, TaskId) {}, false);
}

std::string TaskQueue::getName() const {
    return _name;
}

ITaskQueue::TaskId TaskQueue::push(Task task, std::int64_t delayMs, TaskPriority priority) {
    // Holding the scheduler for the call keeps it alive while it works, even
    // when its owner lets go of it on another thread.
    if (auto scheduler = _scheduler.lock()) {
        return scheduler->push(_name, std::move(task), delayMs, priority);
    }
    // The same id as a refusal by the scheduler, so callers need one check for both.
    return kRefusedTaskId;
}

ITaskQueue::TaskId TaskQueue::push(Task task, TaskPriority priority) {
    return push(std::move(task), 0, priority);
}

void TaskQueue::flush(Predicate predicate, bool force) {
    if (auto scheduler = _scheduler.lock()) {
        scheduler->flush(_name, std::move(predicate), force);
    }
}

void TaskQueue::finish(Task task, bool dropPending) {
    if (auto scheduler = _scheduler.lock()) {
        scheduler->finish(_name, std::move(task), dropPending);
    }
}

bool TaskQueue::hasTask() const {
    if (auto scheduler = _scheduler.lock()) {
        return scheduler->hasTask(_name);
    }
    return false;
}

}  // namespace common
