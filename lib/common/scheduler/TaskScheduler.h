#pragma once

#include "common/logging/ILogger.h"
#include "common/scheduler/ISteadyClock.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/scheduler/ITaskSchedulerController.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace common {

// All the scheduler's state and the running of tasks. It owns no timer and
// reads time only through its clock: whatever drives it calls tick() once per
// tick interval (the run loop's timer in a process, a test's virtual time in
// unit tests).
class TaskScheduler : public ITaskScheduler,
                      public ITaskSchedulerController,
                      public std::enable_shared_from_this<TaskScheduler> {
public:
    // The process's scheduler on the main run loop, its timer armed at once.
    static std::shared_ptr<TaskScheduler> create(std::int64_t tickIntervalMs, std::unique_ptr<ILogger> logger);

    ~TaskScheduler() override;
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    std::unique_ptr<ITaskQueue> getTaskQueue(const std::string& name) override;
    void runTasksUntil(ITaskQueue::Predicate predicate) override;
    void runNextTask(const std::string& queueName, bool force) override;
    std::size_t getTasksSize() const override;

    ITaskQueue::TaskId push(const std::string& queueName, ITaskQueue::Task task, std::int64_t delayMs,
                            ITaskQueue::TaskPriority priority) override;
    void flush(const std::string& queueName, ITaskQueue::Predicate predicate, bool force) override;
    void finish(const std::string& queueName, ITaskQueue::Task task, bool dropPending) override;
    bool hasTask(const std::string& queueName) const override;

    // One tick: the first due task in list order, of any queue, and nothing
    // else.
    void tick();
    // Drops every pending task of the queue (of every queue for an empty name).
    void emptyQueue(const std::string& queueName);

protected:
    struct struct_tasks {
        ITaskQueue::Task task;
        ISteadyClock::TimePoint dueTime;
        std::int64_t delay = 0;
        std::string queueName;
        ITaskQueue::TaskId id = 0;
        ITaskQueue::TaskPriority priority = ITaskQueue::TaskPriority::Normal;
    };

    TaskScheduler(std::int64_t tickIntervalMs, std::unique_ptr<ILogger> logger,
                  std::shared_ptr<ISteadyClock> clock);

    std::int64_t tickInterval() const { return _tickIntervalMs; }
    ISteadyClock& clock() const { return *_clock; }

private:
    // Priority order, highest first; equals keep their insertion order.
    void insertLocked(struct_tasks record);
    bool isLiveLocked(const std::string& queueName) const;

    std::unique_ptr<ILogger> _logger;
    std::shared_ptr<ISteadyClock> _clock;
    mutable std::recursive_mutex _mutex;
    std::list<struct_tasks> _tasks;
    std::set<std::string> _liveQueues;
    ITaskQueue::TaskId _nextTaskId = 0;
    const std::int64_t _tickIntervalMs;
    std::set<std::string> _releasingQueues;
};

}  // namespace common
