/*
 * Tests the event names, the event queue, the transition table and the state log of a session
 * without running the controller itself. Events go in through queueEvent, wait on a task queue and
 * reach RecordingMachine::Do when runQueue drains that queue; the machine's done list is then
 * compared with what was queued. The table test works mostly at compile time, asking whether a
 * handler's signature fits an event's values, while TableRecorder collects the rows that
 * addTransition makes. The log test sends a run of reports through one logger and compares the
 * captured records in order.
 */
#include "service/session/ISessionController.h"
#include "service/session/SessionEventQueue.h"
#include "service/session/SessionStateLog.h"

#include "common/logging/ILogger.h"

#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using quillon::service::ISessionController;
using Event = ISessionController::Event;
using State = ISessionController::State;
using Level = common::ILogger::Level;

TEST(SessionEventsTest, EventAndStateNames) {
    std::set<std::string> names;
    // The names go into a set, so two events sharing a name would leave fewer than 46 entries. An
    // event added at the end moves three numbers together: this bound, the 46U below and the value
    // 46 that must still be nameless.
    for (int value = 0; value <= 45; ++value) {
        names.insert(ISessionController::toString(static_cast<Event>(value)));
    }
    EXPECT_EQ(names.size(), 46U);
    EXPECT_EQ(names.count("Unknown"), 0U);

    EXPECT_STREQ(ISessionController::toString(Event::StartSession), "StartSession");
    EXPECT_STREQ(ISessionController::toString(Event::ReceiveChatMessage), "ReceiveChatMessage");
    EXPECT_STREQ(ISessionController::toString(Event::FatalErrorOccurence), "FatalErrorOccurence");
    EXPECT_STREQ(ISessionController::toString(Event::CustomerScreenShareStateChanged),
                 "CustomerScreenShareStateChanged");
    EXPECT_STREQ(ISessionController::toString(static_cast<Event>(46)), "Unknown");
    EXPECT_STREQ(ISessionController::toString(static_cast<Event>(-1)), "Unknown");

    const std::vector<std::string> states = {"Init", "Connecting", "Connected", "PickedUp",
                                             "Disconnecting", "Done", "Halted", "Unknown"};
    // Index 7 is one past the seven real states, so the fallback name stands there. The position
    // in the list is the state's number, which pins the order of the enum too.
    for (int value = 0; value <= 7; ++value) {
        EXPECT_EQ(ISessionController::toString(static_cast<State>(value)), states[static_cast<std::size_t>(value)]);
    }
}

// Stands in for the controller's state machine: records what it is asked to
// do, with the exact types of the values, as the machine's run-time type
// test sees them.
class RecordingMachine {
public:
    struct Done {
        Event event;
        std::vector<std::type_index> types;
        std::string values;
    };

    // The record is stored before onDo runs, so a callback that looks at done already finds the
    // current event in it.
    template <typename... Values>
    void Do(const Event& event, Values... values) {
        // The fold adds each value and a semicolon in argument order, so true alone gives "true;".
        // Without arguments the text stays empty.
        std::string text;
        ((text += describe(values) + ";"), ...);
        done.push_back({event, {std::type_index(typeid(Values))...}, text});
        if (onDo) {
            onDo(event);
        }
    }

    std::vector<Done> done;
    std::function<void(Event)> onDo;

private:
    // The choice of overload doubles as a type check. A const char* or an int fits the template
    // exactly, which beats a conversion to std::string, bool or std::uint16_t, so it is recorded
    // as "?" and the comparison of values fails.
    static std::string describe(const std::string& text) { return text; }
    static std::string describe(std::uint16_t port) { return std::to_string(port); }
    static std::string describe(bool flag) { return flag ? "true" : "false"; }
    template <typename Other>
    static std::string describe(const Other&) {
        return "?";
    }
};

class SessionEventQueueTest : public testing::Test {
protected:
    // Declaration order matters: events is built from *queue and machine, so both must stand above
    // it, and being last it is destroyed first.
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::ITaskQueue> queue = scheduler->getTaskQueue("SessionController");
    RecordingMachine machine;
    quillon::service::SessionEventQueue<RecordingMachine> events{*queue, machine};

    // One call is expected to run events queued during the drain as well; the test that queues
    // from inside a callback calls it once and then counts three records.
    void runQueue() {
        queue->flush([this] { return queue->hasTask(); }, false);
    }
};

TEST_F(SessionEventQueueTest, EventsRunLaterInQueueOrderWithTheCatalogueTypes) {
    std::string user = "proxy-user";
    events.queueEvent<Event::Connected>("proxy.local", std::uint16_t{3128}, user, "secret");
    events.queueEvent<Event::Disconnected>(true);
    events.queueEvent<Event::StartSession>();
    // The queued event must hold its own copy of the text: the values checked after the run still
    // say proxy-user.
    user = "changed after queueing";
    EXPECT_TRUE(machine.done.empty()) << "queueing performs nothing";

    runQueue();
    ASSERT_EQ(machine.done.size(), 3U);
    EXPECT_EQ(machine.done[0].event, Event::Connected);
    const std::vector<std::type_index> connected = {typeid(std::string), typeid(std::uint16_t), typeid(std::string),
                                                    typeid(std::string)};
    EXPECT_EQ(machine.done[0].types, connected) << "a text given as a character pointer still arrives as a text";
    EXPECT_EQ(machine.done[0].values, "proxy.local;3128;proxy-user;secret;");
    EXPECT_EQ(machine.done[1].event, Event::Disconnected);
    EXPECT_EQ(machine.done[1].types, std::vector<std::type_index>{typeid(bool)});
    EXPECT_EQ(machine.done[2].event, Event::StartSession);
    EXPECT_TRUE(machine.done[2].types.empty());
}

TEST_F(SessionEventQueueTest, AnEventQueuedWhileOneIsPerformedRunsAfterIt) {
    machine.onDo = [this](Event event) {
        // Without this condition the chat event would queue another chat event when its own turn
        // came, and the drain would have no end.
        if (event == Event::StartSession) {
            events.queueEvent<Event::SendChatMessage>("queued from inside");
            EXPECT_EQ(machine.done.size(), 1U) << "not performed inside the running one";
        }
    };
    events.queueEvent<Event::StartSession>();
    // Hold is in the queue before the drain starts, so it comes ahead of the chat event that the
    // first callback adds.
    events.queueEvent<Event::Hold>();
    runQueue();
    ASSERT_EQ(machine.done.size(), 3U);
    EXPECT_EQ(machine.done[0].event, Event::StartSession);
    EXPECT_EQ(machine.done[1].event, Event::Hold);
    EXPECT_EQ(machine.done[2].event, Event::SendChatMessage);
    EXPECT_EQ(machine.done[2].values, "queued from inside;");
}

// The controller's handlers as the transition table registers them.
struct Owner {
    // Only the signatures of these members count here; their bodies are not called.
    State onChat(std::string) { return State::PickedUp; }
    State onChatByReference(const std::string&) { return State::PickedUp; }
    State onConnected(std::string, std::uint16_t, std::string, std::string) { return State::Connected; }
    State onConnectedWithIntPort(std::string, int, std::string, std::string) { return State::Connected; }
    State onStart() { return State::Connecting; }
};

// Offers the add call that addTransition makes on its table. Handler types differ from row to row,
// hence the template; the handler is dropped, and rows keeps the order of the calls.
struct TableRecorder {
    template <typename Handler>
    void add(State state, Event event, Handler) {
        rows.emplace_back(state, event);
    }
    std::vector<std::pair<State, Event>> rows;
};

TEST(SessionTransitionTableTest, OnlyHandlersTakingTheEventsValuesByValueFitItsRow) {
    using quillon::service::HandlerTakesPayload;
    static_assert(HandlerTakesPayload<Event::SendChatMessage, decltype(&Owner::onChat)>::value);
    static_assert(!HandlerTakesPayload<Event::SendChatMessage, decltype(&Owner::onChatByReference)>::value,
                  "the machine passes copies; a reference parameter would never match");
    static_assert(HandlerTakesPayload<Event::Connected, decltype(&Owner::onConnected)>::value);
    // An int port is refused although a std::uint16_t would convert to it: the parameter types
    // must match exactly, not just be convertible.
    static_assert(!HandlerTakesPayload<Event::Connected, decltype(&Owner::onConnectedWithIntPort)>::value);
    static_assert(!HandlerTakesPayload<Event::SendMediaMessage, decltype(&Owner::onStart)>::value);

    TableRecorder table;
    quillon::service::addTransition<Event::StartSession>(table, State::Init, &Owner::onStart);
    quillon::service::addTransition<Event::Connected>(table, State::Connecting, &Owner::onConnected);
    const std::vector<std::pair<State, Event>> rows = {{State::Init, Event::StartSession},
                                                       {State::Connecting, Event::Connected}};
    EXPECT_EQ(table.rows, rows);
}

TEST(SessionStateLogTest, ReportsOfTheMachineAndTheStateAsSubFacility) {
    testsupport::LogCapture capture;
    const auto logger = common::ILogger::create("SessionController");
    // Sets the facility expected on the first record. After that only the state changes move it,
    // and they do so before writing their own line, so the change from Init to Connecting is
    // already logged under Connecting.
    logger->setSubFacility("Init");
    quillon::service::logEventToDo(*logger, State::Init, Event::StartSession);
    quillon::service::logStateChange(*logger, State::Init, State::Connecting);
    quillon::service::logDroppedEvent(*logger, State::Connecting, Event::StartSession);
    quillon::service::logStateChange(*logger, State::Disconnecting, State::Done);
    // Values outside both enums are logged as Unknown, yet the facility stays at Done: it comes
    // from the logger's last state change, not from the state passed in.
    quillon::service::logDroppedEvent(*logger, static_cast<State>(7), static_cast<Event>(46));
    capture.stop();

    struct Line {
        Level level;
        std::string facility;
        std::string message;
    };
    const std::vector<Line> expected = {
        {Level::Trace, "SessionController:Init", "will do event 'StartSession' in 'Init'"},
        {Level::Trace, "SessionController:Connecting", "state change from 'Init' to 'Connecting'"},
        {Level::Warning, "SessionController:Connecting", "drop event 'StartSession' in 'Connecting'"},
        {Level::Trace, "SessionController:Done", "state change from 'Disconnecting' to 'Done'"},
        {Level::Warning, "SessionController:Done", "drop event 'Unknown' in 'Unknown'"},
    };
    const auto records = capture.sink().records();
    // Stops here on a missing record, since the loop indexes both lists by the same number.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(records[index]._level, expected[index].level) << index;
        EXPECT_EQ(records[index]._facility, expected[index].facility) << index;
        EXPECT_EQ(records[index]._message, expected[index].message) << index;
    }
}

}  // namespace
