#pragma once

#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/TaskBatch.h"

#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace common {

// Runs an owner as a message-driven state machine on a task queue of its own.
//
// A state is a member function of the owner that subscribes one handler per
// message type it accepts and performs the state's entry actions. became()
// switches state later, as a task: the table is cleared, then the state
// function runs. A message whose type the current state does not subscribe
// is dropped without a word, which is how every state ignores what it does
// not expect.
//
//     class Door {
//         struct Open {};
//         void onClosed(Actor<Door>& actor) {
//             actor.subscribe<Open>([this](Actor<Door>& a, Open) { a.became(&Door::onOpened); });
//         }
//         ...
//         Actor<Door> _actor{this, scheduler.getTaskQueue("Door")};  // then _actor.became(&Door::onClosed)
//     };
//
// Deliveries and switches run in the order they were asked for, as many as
// wait in one task of the queue (a burst of messages costs one scheduler
// tick, not one each), and one that a handler asks for runs after those
// already waiting, in the same task.
//
// No lock: deliveries, switches, subscribe() and query() all run on the
// scheduler's thread.
template <typename Owner>
class Actor {
public:
    class ISubscription {
    public:
        virtual ~ISubscription() = default;
    };

    // One stored handler. A non-void Result marks a handler reached by
    // query(); dispatch() reaches only handlers without a result.
    template <typename Result, typename Message>
    class Subscription final : public ISubscription {
    public:
        using Handler = std::function<Result(Actor&, Message)>;

        explicit Subscription(Handler handler) : _handler(std::move(handler)) {}

        Result dispatch(Actor& actor, const Message& message) {
            Message copy = message;
            return _handler(actor, std::move(copy));
        }

    private:
        Handler _handler;
    };

    Actor(Owner* owner, std::unique_ptr<ITaskQueue> queue)
        : _owner(owner), _queue(std::move(queue)), _steps(*_queue, ITaskQueue::TaskPriority::Normal) {}

    // Deliveries and switches still queued are discarded, never run.
    virtual ~Actor() {
        _steps.clear();
        _queue->finish([](bool&, ITaskQueue::TaskId) {}, true);
        _table.clear();
    }

    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    // Replaces the handler of Message at once. A handler returning void is
    // reached by dispatch(); one returning a value only by query().
    template <typename Message, typename Handler>
    void subscribe(Handler handler) {
        using Result = std::invoke_result_t<Handler&, Actor&, Message>;
        _table[std::type_index(typeid(Message))] =
            std::make_unique<Subscription<Result, Message>>(typename Subscription<Result, Message>::Handler(
                std::move(handler)));
    }

    // Queues the delivery of a copy; the caller never learns whether a
    // handler took it.
    template <typename Message>
    void dispatch(const Message& message) {
        _steps.add([this, message] {
            auto* subscription = find<void, Message>();
            if (subscription != nullptr) {
                subscription->dispatch(*this, message);
            }
        });
    }

    // The same, delivered at once on the calling thread when nothing waits
    // before it: for a message that a task of the owner's own brings (its
    // timer), which then costs no task more. Never from a handler of this
    // actor.
    template <typename Message>
    void deliver(const Message& message) {
        if (_steps.size() != 0) {
            dispatch(message);
            return;
        }
        auto* subscription = find<void, Message>();
        if (subscription != nullptr) {
            subscription->dispatch(*this, message);
        }
    }

    // Delivers at once, on the calling thread, to a handler with a Result;
    // Result{} when the current state has none.
    template <typename Result, typename Message>
    Result query(const Message& message) {
        auto* subscription = find<Result, Message>();
        if (subscription == nullptr) {
            return Result{};
        }
        return subscription->dispatch(*this, message);
    }

    // Queues a switch to the state that the function sets up; it is called
    // as (owner, actor) or (owner, actor, a copy of the argument).
    template <typename State>
    void became(State state) {
        _steps.add([this, state] {
            _table.clear();
            std::invoke(state, _owner, *this);
        });
    }

    template <typename State, typename Argument>
    void became(State state, Argument argument) {
        _steps.add([this, state, argument] {
            _table.clear();
            std::invoke(state, _owner, *this, argument);
        });
    }

private:
    template <typename Result, typename Message>
    Subscription<Result, Message>* find() {
        const auto entry = _table.find(std::type_index(typeid(Message)));
        if (entry == _table.end() || !entry->second) {
            return nullptr;
        }
        return dynamic_cast<Subscription<Result, Message>*>(entry->second.get());
    }

    Owner* _owner;
    std::unique_ptr<ITaskQueue> _queue;
    TaskBatch _steps;
    std::map<std::type_index, std::unique_ptr<ISubscription>> _table;
};

}  // namespace common
