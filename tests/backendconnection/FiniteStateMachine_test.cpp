// The table-driven state machine over a small owner: what runs, what is
// dropped, and in which order the delegate hears of it.
#include "backendconnection/FiniteStateMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The numbers matter to the tests: nameOf writes them into the journal, so "change 0->2" reads as
// Off to Painted. Renumbering either enum changes the expected journals.
enum class Light : std::int32_t { Off = 0, On = 1, Painted = 2 };
enum class Press : std::int32_t { Toggle = 0, Paint = 1, Load = 2, Notify = 3, Keep = 4, Fail = 5, Configure = 6 };

std::string nameOf(Light state) {
    return std::to_string(static_cast<int>(state));
}

std::string nameOf(Press event) {
    return std::to_string(static_cast<int>(event));
}

}  // namespace

namespace common {
// Declares the argument types that the typed form Do<Press::Paint> converts to. A specialization
// has to stand in the namespace of its primary template and before the first use that would
// instantiate it, hence the break in the unnamed namespace.
template <>
struct FiniteStateMachineEventArguments<Press, Press::Paint> {
    using type = std::tuple<std::string>;
};
// The order and types match the parameters of Lamp::configure. Here 8080 becomes an unsigned short
// and "blue" a std::string.
template <>
struct FiniteStateMachineEventArguments<Press, Press::Configure> {
    using type = std::tuple<int, std::string, bool, unsigned short, std::vector<std::uint8_t>>;
};
}  // namespace common

namespace {

using ::testing::ElementsAre;

// Lamp must be declared ahead, since the machine type names it and Lamp in turn uses that type in
// its own members.
class Lamp;
using Machine = common::FiniteStateMachine<Lamp, Light, Press>;

// Writes what its handlers and its machine's delegate calls do into one
// journal, so the order of both shows.
class Lamp : public common::FiniteStateMachineDelegate<Lamp, Light, Press> {
public:
    // One row for each pair of state and event. Only Toggle has a row in On, Painted has none, and
    // Configure has no row in any state; the tests for dropped events build on these gaps.
    Lamp() {
        machine.add(Light::Off, Press::Toggle, &Lamp::turnOn);
        machine.add(Light::On, Press::Toggle, &Lamp::turnOff);
        machine.add(Light::Off, Press::Paint, &Lamp::paint);
        machine.add(Light::Off, Press::Load, &Lamp::load);
        machine.add(Light::Off, Press::Notify, &Lamp::notify);
        machine.add(Light::Off, Press::Keep, &Lamp::keep);
        machine.add(Light::Off, Press::Fail, &Lamp::fail);
        machine.setDelegate(this);
    }

    // A handler does not set the state itself. It returns the next one, and the machine makes the
    // change and reports it.
    Light turnOn() {
        journal.push_back("turnOn");
        return Light::On;
    }
    Light turnOff() {
        journal.push_back("turnOff");
        return Light::Off;
    }
    Light paint(std::string colour) {
        journal.push_back("paint " + colour);
        return Light::Painted;
    }
    Light load(std::vector<std::uint8_t> bytes) {
        journal.push_back("load " + std::to_string(bytes.size()));
        return Light::On;
    }
    // The callback runs before the handler returns, so an event it feeds to the machine is handled
    // in the middle of this one.
    Light notify(std::function<void()> callback) {
        journal.push_back("notify");
        callback();
        return Light::On;
    }
    // Asks the machine for its state while the machine is still executing the event, and returns
    // it, so no change results in whatever state it runs.
    Light keep() {
        journal.push_back("keep");
        return machine.getState();
    }
    // Writes the journal before throwing, so the entry stays although no next state is returned.
    Light fail() {
        journal.push_back("fail");
        throw std::runtime_error("handler failed");
    }
    Light configure(int number, std::string text, bool flag, unsigned short port, std::vector<std::uint8_t> bytes) {
        journal.push_back("configure " + std::to_string(number) + " " + text + " " + (flag ? "yes" : "no") + " " +
                          std::to_string(port) + " " + std::to_string(bytes.size()));
        return Light::Painted;
    }

    // The address check makes sure that the delegate is handed the lamp's own machine and not a
    // copy.
    void finiteStateMachineDidChangeState(const Machine& m, const Light& from, const Light& to) override {
        EXPECT_EQ(&m, &machine);
        journal.push_back("change " + nameOf(from) + "->" + nameOf(to));
    }
    void finiteStateMachineWillDoEvent(const Machine&, const Light& state, const Press& event) override {
        journal.push_back("will " + nameOf(event) + " in " + nameOf(state));
    }
    void finiteStateMachineDroppedEvent(const Machine&, const Light& state, const Press& event) override {
        journal.push_back("drop " + nameOf(event) + " in " + nameOf(state));
    }

    std::vector<std::string> journal;
    // The machine gets the lamp as its owner, on which it calls the handlers. The delegate is set
    // separately in the constructor, so the tests can remove it and the handlers still run.
    Machine machine{this, Light::Off};
};

TEST(FiniteStateMachine, ExecutedEventIsAnnouncedThenHandledThenItsChangeReported) {
    Lamp lamp;
    lamp.machine.Do(Press::Toggle);
    EXPECT_THAT(lamp.journal, ElementsAre("will 0 in 0", "turnOn", "change 0->1"));
    EXPECT_EQ(lamp.machine.getState(), Light::On);

    // Same event, other state: the row of that state runs.
    lamp.journal.clear();
    lamp.machine.Do(Press::Toggle);
    EXPECT_THAT(lamp.journal, ElementsAre("will 0 in 1", "turnOff", "change 1->0"));

    // A handler that returns the current state reports no change.
    lamp.journal.clear();
    lamp.machine.Do(Press::Keep);
    EXPECT_THAT(lamp.journal, ElementsAre("will 4 in 0", "keep"));
    EXPECT_EQ(lamp.machine.getState(), Light::Off);
}

TEST(FiniteStateMachine, ArgumentsReachTheHandlerOfExactlyTheirTypes) {
    Lamp lamp;
    // The argument is a std::vector<std::uint8_t> just as load declares it; the untyped Do
    // converts nothing to make a row match.
    lamp.machine.Do(Press::Load, std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_THAT(lamp.journal, ElementsAre("will 2 in 0", "load 3", "change 0->1"));
}

// The untyped Do compares the types as given: "red" is a character pointer and not a std::string,
// so the Paint row does not match, and neither does the right string followed by one more
// argument.
TEST(FiniteStateMachine, EventWithoutARowOrWithOtherArgumentTypesIsDroppedUnused) {
    const struct {
        const char* what;
        std::function<void(Machine&)> feed;
        const char* drop;
    } cases[] = {
        {"no row for the pair", [](Machine& m) { m.Do(Press::Configure); }, "drop 6 in 0"},
        {"byte vector expected, none given", [](Machine& m) { m.Do(Press::Load); }, "drop 2 in 0"},
        {"string expected, literal given", [](Machine& m) { m.Do(Press::Paint, "red"); }, "drop 1 in 0"},
        {"string expected, string and more given", [](Machine& m) { m.Do(Press::Paint, std::string("red"), 1); },
         "drop 1 in 0"},
    };
    for (const auto& c : cases) {
        // A fresh lamp for each row, so that no journal entry or state carries over from the row
        // before.
        Lamp lamp;
        c.feed(lamp.machine);
        // The drop is the only entry. There is no "will" before it, so an event is announced only
        // once a matching row has been found.
        EXPECT_THAT(lamp.journal, ElementsAre(c.drop)) << c.what;
        EXPECT_EQ(lamp.machine.getState(), Light::Off) << c.what;
    }

    // A dropped callback is destroyed without being called.
    Lamp lamp;
    // Turns the lamp on, because Notify has a row only in Off and is therefore dropped in On.
    lamp.machine.Do(Press::Toggle);
    auto held = std::make_shared<int>(0);
    bool called = false;
    lamp.machine.Do(Press::Notify, std::function<void()>([held, &called] { called = true; }));
    EXPECT_FALSE(called);
    // The callback holds a second reference to the counter. A count of 1 shows that the machine
    // kept no copy of it.
    EXPECT_EQ(held.use_count(), 1);
}

TEST(FiniteStateMachine, SecondHandlerForAPairReplacesTheFirst) {
    Lamp lamp;
    // The constructor has already set turnOn for Off and Toggle; this row takes its place, so
    // turnOn does not run as well.
    lamp.machine.add(Light::Off, Press::Toggle, &Lamp::keep);
    lamp.machine.Do(Press::Toggle);
    EXPECT_THAT(lamp.journal, ElementsAre("will 0 in 0", "keep"));
}

TEST(FiniteStateMachine, WithoutADelegateEventsStillChangeTheState) {
    Lamp lamp;
    lamp.machine.setDelegate(nullptr);
    lamp.machine.Do(Press::Toggle);
    // The lamp is on by now and Paint has no row there, so this event is dropped with nobody to
    // hear of it.
    lamp.machine.Do(Press::Paint, "ignored");
    EXPECT_THAT(lamp.journal, ElementsAre("turnOn"));
    EXPECT_EQ(lamp.machine.getState(), Light::On);
}

TEST(FiniteStateMachine, ThrowingHandlerKeepsTheStateAndReleasesTheMachine) {
    Lamp lamp;
    // The exception passes through Do to the caller, and the state stays the one from before the
    // event.
    EXPECT_THROW(lamp.machine.Do(Press::Fail), std::runtime_error);
    EXPECT_EQ(lamp.machine.getState(), Light::Off);

    // Another thread can feed the machine: the mutex was released.
    auto other = std::async(std::launch::async, [&lamp] { lamp.machine.Do(Press::Toggle); });
    // The check needs a second thread, since the thread that holds the mutex can enter the machine
    // again, as the nested event below does. The time limit turns a mutex still held into a failed
    // wait.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(lamp.machine.getState(), Light::On);
}

// The inner Paint finds the lamp still in Off and moves it to Painted. Then the outer handler
// returns On, and the machine reports 2->1, not 0->1, because it compares with the state as it is
// at that moment.
TEST(FiniteStateMachine, NestedEventRunsAgainstTheCurrentStateAndTheOuterResultWins) {
    Lamp lamp;
    // Notify leads from Off to On; on the way its callback paints the lamp.
    lamp.machine.Do(Press::Notify,
                    std::function<void()>([&lamp] { lamp.machine.Do(Press::Paint, std::string("red")); }));
    EXPECT_THAT(lamp.journal,
                ElementsAre("will 3 in 0", "notify", "will 1 in 0", "paint red", "change 0->2", "change 2->1"));
    EXPECT_EQ(lamp.machine.getState(), Light::On);
}

TEST(FiniteStateMachine, TypedFormsConvertToTheDeclaredArgumentTypes) {
    Lamp lamp;
    // Naming the event as a template argument ties the row to the types declared for Configure
    // above.
    lamp.machine.add<Press::Configure>(Light::Off, &Lamp::configure);
    // A literal and an int become the std::string and unsigned short the
    // event declares, so the row matches.
    lamp.machine.Do<Press::Configure>(7, "blue", true, 8080, std::vector<std::uint8_t>(2));
    EXPECT_THAT(lamp.journal, ElementsAre("will 6 in 0", "configure 7 blue yes 8080 2", "change 0->2"));

    Lamp second;
    // The same literal is dropped by the untyped Do in the test above; here it is converted first
    // and matches the row.
    second.machine.Do<Press::Paint>("red");
    EXPECT_THAT(second.journal, ElementsAre("will 1 in 0", "paint red", "change 0->2"));
}

}  // namespace
