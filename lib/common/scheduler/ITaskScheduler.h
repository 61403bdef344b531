#pragma once

#include "common/scheduler/ITaskQueue.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace common {

// The process's main-thread scheduler, as the skeleton and the components see
// it.
class ITaskScheduler {
public:
    virtual ~ITaskScheduler() = default;

    // A new queue whose full name is the given name with a random suffix, so
    // two queues asked for by the same name are still two queues.
    virtual std::unique_ptr<ITaskQueue> getTaskQueue(const std::string& name) = 0;
    // Runs the loop until quit() or until the last queue has finished; 0 then,
    // 1 at once when the loop is already running.
    virtual int run(const std::vector<std::string>& arguments) = 0;
    virtual void quit() = 0;
    // Runs due tasks of every queue on the calling thread, one tick interval
    // apart, while the predicate holds.
    virtual void runTasksUntil(ITaskQueue::Predicate predicate) = 0;
    // Runs the first task in list order that is due (or any, when forced) of
    // the named queue, or of any queue when the name is empty; at most one.
    virtual void runNextTask(const std::string& queueName, bool force) = 0;
    virtual std::size_t getTasksSize() const = 0;
};

}  // namespace common
