#include "common/scheduler/TaskScheduler.h"

#include "common/scheduler/TaskQueue.h"
#include "common/util/Identifiers.h"

#include <cinttypes>
#include <utility>

namespace common {

namespace {
// A record counts as due when it falls due less than this after now.
constexpr std::chrono::milliseconds kDueWindow{1};
}  // namespace

TaskScheduler::TaskScheduler(std::int64_t tickIntervalMs, std::unique_ptr<ILogger> logger,
                             std::shared_ptr<ISteadyClock> clock)
    : _logger(std::move(logger)), _clock(std::move(clock)), _tickIntervalMs(tickIntervalMs) {}

TaskScheduler::~TaskScheduler() {
    std::list<struct_tasks> discarded;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        _liveQueues.clear();
        _releasingQueues.clear();
        discarded.swap(_tasks);
    }
}

std::unique_ptr<ITaskQueue> TaskScheduler::getTaskQueue(const std::string& name) {
    // Throws bad_weak_ptr when the scheduler is not owned by a shared pointer.
    std::weak_ptr<ITaskSchedulerController> controller = std::shared_ptr<ITaskSchedulerController>(shared_from_this());
    const std::string fullName = name + " (" + util::generateNanoId(10, util::nanoIdAlphabet) + ")";
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        _liveQueues.insert(fullName);
    }
    return std::make_unique<TaskQueue>(std::move(controller), fullName, ILogger::create("TaskQueue"));
}

ITaskQueue::TaskId TaskScheduler::push(const std::string& queueName, ITaskQueue::Task task, std::int64_t delayMs,
                                       ITaskQueue::TaskPriority priority) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!isLiveLocked(queueName) || _releasingQueues.count(queueName) != 0) {
        return ITaskQueue::kRefusedTaskId;
    }
    struct_tasks record;
    record.task = std::move(task);
    record.dueTime = _clock->now() + std::chrono::milliseconds(delayMs);
    record.delay = delayMs;
    record.queueName = queueName;
    record.id = _nextTaskId++;
    record.priority = priority;
    const ITaskQueue::TaskId id = record.id;
    insertLocked(std::move(record));
    return id;
}

void TaskScheduler::insertLocked(struct_tasks record) {
    auto position = _tasks.begin();
    while (position != _tasks.end() && position->priority >= record.priority) {
        ++position;
    }
    _tasks.insert(position, std::move(record));
}

bool TaskScheduler::isLiveLocked(const std::string& queueName) const {
    return _liveQueues.count(queueName) != 0;
}

void TaskScheduler::runNextTask(const std::string& queueName, bool force) {
    // Declared before the lock so that a dropped task (and whatever its
    // function holds) is destroyed after the lock is released.
    struct_tasks record;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        auto found = _tasks.begin();
        for (; found != _tasks.end(); ++found) {
            const bool due = force || _clock->now() - found->dueTime > -kDueWindow;
            if (due && (queueName.empty() || found->queueName == queueName)) {
                break;
            }
        }
        if (found == _tasks.end()) {
            return;
        }
        record = std::move(*found);
        _tasks.erase(found);
        if (!isLiveLocked(record.queueName)) {
            _logger->warning("Task '%" PRIu64 "' will be dropped, target queue not found: '%s'", record.id,
                             record.queueName.c_str());
            return;
        }
    }

    bool reschedule = false;
    record.task(reschedule, record.id);
    if (!reschedule) {
        return;
    }

    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (_releasingQueues.count(record.queueName) != 0) {
        _logger->warning("Taskqueue is in releasing state, task wont be rescheduled: '%s'", record.queueName.c_str());
    } else if (!isLiveLocked(record.queueName)) {
        _logger->warning("Task won't be re-scheduled, target queue not found: '%s'", record.queueName.c_str());
    } else {
        record.dueTime = _clock->now() + std::chrono::milliseconds(record.delay);
        insertLocked(std::move(record));
    }
}

void TaskScheduler::tick() {
    runNextTask(std::string(), false);
}

void TaskScheduler::flush(const std::string& name, ITaskQueue::Predicate predicate, bool force) {
    // A copy: the name usually belongs to the queue's handle, which one of the
    // tasks run here may destroy.
    const std::string queueName = name;
    while (predicate()) {
        runNextTask(queueName, force);
        if (_tickIntervalMs > 0) {
            _clock->sleepFor(std::chrono::milliseconds(_tickIntervalMs));
        }
    }
}

void TaskScheduler::runTasksUntil(ITaskQueue::Predicate predicate) {
    flush(std::string(), std::move(predicate), false);
}

bool TaskScheduler::hasTask(const std::string& queueName) const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    for (const auto& record : _tasks) {
        if (record.queueName == queueName) {
            return true;
        }
    }
    return false;
}

std::size_t TaskScheduler::getTasksSize() const {
    // Taken under the lock: another thread may be pushing meanwhile.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _tasks.size();
}

void TaskScheduler::finish(const std::string& name, ITaskQueue::Task task, bool dropPending) {
    // A copy, as in flush: a task run here may destroy the handle.
    const std::string queueName = name;
    _logger->info("Finish called on messagequeue: %s", queueName.c_str());
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (dropPending) {
            emptyQueue(queueName);
        }
        // Refused (and the task dropped) when the queue is not live.
        push(queueName, std::move(task), 0, ITaskQueue::TaskPriority::Normal);
        _releasingQueues.insert(queueName);
    }

    // While the queue is releasing nothing can be added to it, so the final
    // task is its last and the loop ends after it.
    flush(queueName, [this, &queueName] { return hasTask(queueName); }, true);

    bool noQueueLeft = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        _liveQueues.erase(queueName);
        _releasingQueues.erase(queueName);
        noQueueLeft = _liveQueues.empty();
    }
    if (noQueueLeft) {
        quit();
    }
}

void TaskScheduler::emptyQueue(const std::string& queueName) {
    _logger->info("Drop all tasks on messagequeue: %s", queueName.c_str());
    std::list<struct_tasks> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        for (auto it = _tasks.begin(); it != _tasks.end();) {
            auto next = std::next(it);
            if (queueName.empty() || it->queueName == queueName) {
                dropped.splice(dropped.end(), _tasks, it);
            }
            it = next;
        }
    }
}

}  // namespace common
