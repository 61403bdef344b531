#include "common/scheduler/TaskBatch.h"

#include <utility>

namespace common {

TaskBatch::TaskBatch(ITaskQueue& queue, ITaskQueue::TaskPriority priority) : _queue(queue), _priority(priority) {}

TaskBatch::~TaskBatch() {
    _state->alive = false;
    _state->steps.clear();
}

void TaskBatch::add(Step step) {
    _state->steps.push_back(std::move(step));
    if (_state->scheduled) {
        return;
    }
    // The task holds the state, not the batch: it may outlive the batch on a
    // queue that is dropped later, and then finds nothing to run.
    std::weak_ptr<State> weak = _state;
    const auto id = _queue.push(
        [weak](bool&, ITaskQueue::TaskId) {
            if (const auto state = weak.lock()) {
                run(state);
            }
        },
        0, _priority);
    if (id == ITaskQueue::kRefusedTaskId) {
        _state->steps.clear();
        return;
    }
    _state->scheduled = true;
}

void TaskBatch::run(const std::shared_ptr<State>& state) {
    // Still marked as scheduled while it runs: what the steps add is taken
    // here, in order. Unmarked however it ends, so that the next step
    // queues a task again.
    struct Unmark {
        State& state;
        ~Unmark() { state.scheduled = false; }
    } unmark{*state};
    while (state->alive && !state->steps.empty()) {
        Step step = std::move(state->steps.front());
        state->steps.pop_front();
        step();
    }
}

void TaskBatch::clear() { _state->steps.clear(); }

std::size_t TaskBatch::size() const { return _state->steps.size(); }

}  // namespace common
