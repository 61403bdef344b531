#pragma once

#include "service/session/SessionEventPayloads.h"

#include "common/scheduler/ITaskQueue.h"

#include <tuple>
#include <utility>

namespace quillon::service {

// Queues the session controller's events on its task queue, to be performed
// one at a time by its state machine, later and in queue order, never inside
// the call that queued them. Each event is given to the machine's
// Do(event, values...) with exactly the types its catalogue entry declares;
// the arguments convert to them as they would to function parameters.
// Safe from any thread: it only pushes a task.
template <typename Machine>
class SessionEventQueue {
public:
    SessionEventQueue(common::ITaskQueue& queue, Machine& machine) : _queue(queue), _machine(machine) {}

    template <ISessionController::Event event, typename... Arguments>
    void queueEvent(Arguments&&... arguments) const {
        EventValues<event> values = {std::forward<Arguments>(arguments)...};
        Machine& machine = _machine;
        // A refused push (the scheduler is gone) loses the event, as it
        // would lose any task.
        _queue.push(
            [&machine, values = std::move(values)](bool& /*reschedule*/, common::ITaskQueue::TaskId) {
                std::apply([&machine](const auto&... copies) { machine.Do(event, copies...); }, values);
            },
            0);
    }

private:
    common::ITaskQueue& _queue;
    Machine& _machine;
};

// Adds one row of the controller's transition table, after checking at
// compile time that the handler takes the event's values as the machine
// passes them; a handler taking, say, a reference to a text would never run.
template <ISessionController::Event event, typename Machine, typename Handler>
void addTransition(Machine& machine, ISessionController::State state, Handler handler) {
    static_assert(HandlerTakesPayload<event, Handler>::value,
                  "the handler's parameters are not the event's values, by value");
    machine.add(state, event, handler);
}

}  // namespace quillon::service
