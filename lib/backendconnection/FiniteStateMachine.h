#pragma once

#include "common/helper/Delegate.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace common {

template <typename Owner, typename State, typename Event>
class FiniteStateMachine;

// Told of every event a machine executes, every change of its state and
// every event it drops. Called with the machine's mutex held.
template <typename Owner, typename State, typename Event>
class FiniteStateMachineDelegate {
public:
    using Machine = FiniteStateMachine<Owner, State, Event>;

    virtual ~FiniteStateMachineDelegate() = default;

    virtual void finiteStateMachineDidChangeState(const Machine& machine, const State& from, const State& to) = 0;
    virtual void finiteStateMachineWillDoEvent(const Machine& machine, const State& state, const Event& event) = 0;
    virtual void finiteStateMachineDroppedEvent(const Machine& machine, const State& state, const Event& event) = 0;
};

// The argument types that an event carries into its handlers, as a
// std::tuple. A machine's user specialises it for each of its events that
// carries arguments; an event without a specialisation carries none. The
// typed add<E> and Do<E> of the machine check against it at compile time.
template <typename Event, Event E>
struct FiniteStateMachineEventArguments {
    using type = std::tuple<>;
};

// A table from (state, event) to a member function of the owner that takes
// the event's arguments and returns the next state.
//
// Dispatch matches the handler's parameter types exactly against the types
// of the arguments given to Do: Do(Event::Start, "x") passes a const char*
// and is dropped by a row whose handler takes a std::string. The typed forms
// add<E> and Do<E> convert the arguments to the event's declared types and
// refuse a mismatch at compile time, so that cannot happen by accident:
//
//     template <> struct FiniteStateMachineEventArguments<Event, Event::Start> {
//         using type = std::tuple<std::string>;
//     };
//     machine.add<Event::Start>(State::Idle, &Owner::onIdleStart);
//     machine.Do<Event::Start>("wss://example");
//
// One recursive mutex serialises everything and is held across the delegate
// calls and the handler, so both may feed further events or read the state
// on the same thread. A nested Do runs against the state of that moment; the
// outer Do then stores its own handler's result over it.
template <typename Owner, typename State, typename Event>
class FiniteStateMachine : public Delegate<FiniteStateMachineDelegate<Owner, State, Event>> {
public:
    using MachineDelegate = FiniteStateMachineDelegate<Owner, State, Event>;
    template <Event E>
    using ArgumentsOf = typename FiniteStateMachineEventArguments<Event, E>::type;

    FiniteStateMachine(Owner* owner, const State& initial) : _owner(owner), _state(initial) {}
    ~FiniteStateMachine() override = default;

    // Registers the handler for the pair, replacing the one registered
    // before. Handlers take their arguments by value, as Do passes them.
    template <typename... A>
    void add(const State& state, const Event& event, State (Owner::*handler)(A...)) {
        static_assert((std::is_same<A, std::decay_t<A>>::value && ...),
                      "a handler takes its arguments by value; Do would never match it otherwise");
        auto entry = std::make_unique<FunctionPointer<A...>>(_owner, handler);
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        _table[state][event] = std::move(entry);
    }

    // add() for an event with declared argument types: the handler must take
    // exactly those.
    template <Event E, typename... A>
    void add(const State& state, State (Owner::*handler)(A...)) {
        static_assert(std::is_same<std::tuple<A...>, ArgumentsOf<E>>::value,
                      "the handler's parameters are not the arguments its event carries");
        add(state, E, handler);
    }

    // Feeds one event. It runs the handler registered for the current state
    // whose parameter types are exactly the argument types given; otherwise
    // the event is dropped and its arguments destroyed unused.
    template <typename... A>
    void Do(const Event& event, A... args) {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        const State current = _state;
        auto* entry = dynamic_cast<FunctionPointer<A...>*>(getFunctionPointer(current, event));
        if (entry == nullptr) {
            if (MachineDelegate* delegate = this->getDelegate()) {
                delegate->finiteStateMachineDroppedEvent(*this, current, event);
            }
            return;
        }
        if (MachineDelegate* delegate = this->getDelegate()) {
            delegate->finiteStateMachineWillDoEvent(*this, current, event);
        }
        setState(entry->call(std::move(args)...));
    }

    // Do() for an event with declared argument types: each argument is
    // converted implicitly to its declared type.
    template <Event E, typename... Given>
    void Do(Given&&... args) {
        doAs(E, static_cast<ArgumentsOf<E>*>(nullptr), std::forward<Given>(args)...);
    }

    State getState() const {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        return _state;
    }

private:
    // The common base of the entries, whatever their handler's signature.
    class IFunctionPointer {
    public:
        virtual ~IFunctionPointer() = default;
    };

    template <typename... A>
    class FunctionPointer final : public IFunctionPointer {
    public:
        FunctionPointer(Owner* owner, State (Owner::*handler)(A...))
            : _function([owner, handler](A... args) { return (owner->*handler)(std::move(args)...); }) {}

        State call(A... args) const { return _function(std::move(args)...); }

    private:
        std::function<State(A...)> _function;
    };

    template <typename T>
    static T convertedTo(T value) {
        return value;
    }

    template <typename... A, typename... Given>
    void doAs(const Event& event, std::tuple<A...>*, Given&&... args) {
        static_assert(sizeof...(A) == sizeof...(Given), "the event carries another number of arguments");
        static_assert((std::is_convertible<Given&&, A>::value && ...),
                      "an argument does not convert to the type its event carries");
        Do<A...>(event, convertedTo<A>(std::forward<Given>(args))...);
    }

    IFunctionPointer* getFunctionPointer(const State& state, const Event& event) const {
        const auto row = _table.find(state);
        if (row == _table.end()) {
            return nullptr;
        }
        const auto entry = row->second.find(event);
        return entry == row->second.end() ? nullptr : entry->second.get();
    }

    void setState(const State& next) {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        const State previous = _state;
        _state = next;
        if (previous != next) {
            if (MachineDelegate* delegate = this->getDelegate()) {
                delegate->finiteStateMachineDidChangeState(*this, previous, next);
            }
        }
    }

    Owner* _owner;
    State _state;
    std::map<State, std::map<Event, std::unique_ptr<IFunctionPointer>>> _table;
    mutable std::recursive_mutex _mutex;
};

}  // namespace common
