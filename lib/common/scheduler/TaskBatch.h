#pragma once

#include "common/scheduler/ITaskQueue.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace common {

// Steps run in the order they were added, every one that waits in one task
// of a queue: work that comes in bursts (the frames of a poll, the messages
// of a burst) costs the scheduler one tick per burst instead of one per
// step, since it runs one task a tick. A step added while the batch runs
// runs in the same task, after the others.
//
// A step may destroy the batch's owner: the steps still waiting are then
// dropped. The owner finishes or drops the queue's tasks as it does for any
// task that holds it. No lock: steps are added and run on the scheduler's
// thread.
class TaskBatch {
public:
    using Step = std::function<void()>;

    TaskBatch(ITaskQueue& queue, ITaskQueue::TaskPriority priority);
    // The steps still waiting never run.
    ~TaskBatch();
    TaskBatch(const TaskBatch&) = delete;
    TaskBatch& operator=(const TaskBatch&) = delete;

    // Queues the step, and the task that runs the batch unless it is queued
    // or running. On a queue that refuses tasks (a finished one) the step
    // never runs; so do the steps of a task the queue dropped.
    void add(Step step);
    // Drops the waiting steps without running them.
    void clear();
    std::size_t size() const;

private:
    struct State {
        std::deque<Step> steps;
        bool scheduled = false;
        bool alive = true;
    };

    static void run(const std::shared_ptr<State>& state);

    ITaskQueue& _queue;
    const ITaskQueue::TaskPriority _priority;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace common
