#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace common {

// A component's named handle on the main-thread task scheduler. Tasks pushed
// here run on the scheduler's thread; the owner finishes or destroys its queue
// while the objects that its tasks use still exist.
class ITaskQueue {
public:
    using TaskId = std::uint64_t;
    // Called with the reschedule flag (false before every call; set it to run
    // the task again after its delay) and the id that the push returned.
    using Task = std::function<void(bool& reschedule, TaskId id)>;
    using Predicate = std::function<bool()>;

    // A larger value is placed earlier in the scheduler's list.
    enum class TaskPriority : std::int32_t {
        Normal = 0,
        High = 2,
    };

    // The id of a push that was refused.
    static constexpr TaskId kRefusedTaskId = ~TaskId{0};

    virtual ~ITaskQueue() = default;

    // The full name: the name asked for, then " (", ten random letters or
    // digits and ")".
    virtual std::string getName() const = 0;
    virtual TaskId push(Task task, std::int64_t delayMs, TaskPriority priority = TaskPriority::Normal) = 0;
    virtual TaskId push(Task task, TaskPriority priority = TaskPriority::Normal) = 0;
    // Runs this queue's tasks on the calling thread while the predicate holds
    // (due ones only, unless forced), one tick interval apart.
    virtual void flush(Predicate predicate, bool force) = 0;
    // Runs every pending task of the queue at once, then the given one, and
    // ends the queue: no push is accepted from then on.
    virtual void finish(Task task = [](bool&, TaskId) {}, bool dropPending = false) = 0;
    virtual bool hasTask() const = 0;
};

}  // namespace common
