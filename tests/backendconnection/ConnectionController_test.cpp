// The backend connection controller over a recording connection, on virtual
// time: every row of its table, every dropped pair, the back-off, the stop
// and the restart after proxy credentials.
#include "backendconnection/ConnectionController.h"

#include "support/LogCount.h"
#include "support/RecordingConnection.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace common {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Level = ILogger::Level;
using State = IConnectionController::State;
using Event = IConnectionController::Event;
using Reason = IConnectionDelegate::DisconnectReason;
using Journal = testsupport::RecordingConnection::Journal;

const std::string kUrl = "wss://backend.example/session";
// Logged by reach() as its last step. recordsSinceMark() looks for the first record whose whole
// message equals this text, so no other record may use it.
const char* const kMark = "---- mark ----";

// Indexed by the enum's value, so the names must stand in the order in which State declares them.
// The tests build expected log lines from these names, so the spelling has to match what the
// controller logs.
const char* stateName(State state) {
    static const char* const names[] = {"Disconnected", "Connecting", "Connected", "Disconnecting",
                                        "Restarting",   "Stopping",   "Stopped"};
    return names[static_cast<int>(state)];
}

// Indexed by value like stateName(): the order follows the declaration of Event, and the spelling
// is part of the expected log lines.
const char* eventName(Event event) {
    static const char* const names[] = {"Start",        "Stop",           "Restart",    "Connected",
                                        "Disconnected", "MessageReceive", "MessageSend"};
    return names[static_cast<int>(event)];
}

// The dropped-pair test walks this list, so an event left out here would go untested there and
// change its final count.
const Event kEvents[] = {Event::Start,        Event::Stop,           Event::Restart,    Event::Connected,
                         Event::Disconnected, Event::MessageReceive, Event::MessageSend};

// Where a case starts. Fresh and BackingOff are both Disconnected: before any
// start, and waiting for a reconnect with the URL stored.
enum class From { Fresh, BackingOff, Connecting, Connected, Restarting, Stopping, Stopped };

// Two setups share Disconnected, so a state alone does not tell whether a URL is stored. Tests
// that need the difference must keep the From value. The return after the switch covers a value
// outside the enumerators.
State stateOf(From setup) {
    switch (setup) {
        case From::Fresh:
        case From::BackingOff:
            return State::Disconnected;
        case From::Connecting:
            return State::Connecting;
        case From::Connected:
            return State::Connected;
        case From::Restarting:
            return State::Restarting;
        case From::Stopping:
            return State::Stopping;
        case From::Stopped:
            return State::Stopped;
    }
    return State::Disconnected;
}

// Writes the delegate calls, the send outcomes and the random draws into one
// list, so their order shows.
class RecordingDelegate : public IConnectionControllerDelegate {
public:
    // Keeps a reference to the caller's list, which must outlive the delegate. The harness hands
    // in its own list, to which the send callbacks and the random draws also write.
    explicit RecordingDelegate(std::vector<std::string>& events) : _events(events) {}

    void onConnectionControllerConnected(std::string host, unsigned short port, std::string user,
                                         std::string password) override {
        // Empty arguments leave their separators behind: no host, port 0, no user and no password
        // give "connected(:0  )" with two spaces, which the proxy credentials test expects.
        _events.push_back("connected(" + host + ":" + std::to_string(port) + " " + user + " " + password + ")");
    }
    void onConnectionControllerDisconnected(bool reconnecting) override {
        _events.push_back(reconnecting ? "disconnected(true)" : "disconnected(false)");
    }
    void onConnectionControllerMessageReceived(const std::vector<std::uint8_t>& message) override {
        _events.push_back("message(" + std::to_string(message.size()) + " bytes)");
    }
    void onConnectionControllerRequestProxyCredentials(const std::string& proxy) override {
        _events.push_back("proxyCredentials(" + proxy + ")");
    }

private:
    std::vector<std::string>& _events;
};

// One controller with its recording connection and delegate, on its own
// virtual-time scheduler and log capture.
class Harness {
public:
    Harness() {
        auto owned = std::make_unique<testsupport::RecordingConnection>(journal);
        // The controller takes ownership of the connection; this raw pointer stays behind so that
        // tests can play the network's part. It must not be used once the controller has released
        // the connection, which the journal shows as "destroyed".
        connection = owned.get();
        controller = std::make_unique<ConnectionController>(
            scheduler->getTaskQueue("ConnectionController"), std::move(owned), ILogger::create("ConnectionController"),
            [this](std::int32_t min, std::int32_t max) {
                // Stands in for the random source: it records the range asked for and returns one
                // end of it, which makes the back-off exact. For the range 0 to 5 the draw is 0,
                // or 5 with drawHighest set.
                events.push_back("random(" + std::to_string(min) + ", " + std::to_string(max) + ")");
                return drawHighest ? max : min;
            });
        controller->setDelegate(&delegate);
    }

    // Runs what is queued; far shorter than any back-off.
    void settle() { scheduler->advanceTicks(10); }

    // Brings a new controller to the wanted state through its public requests and the connection's
    // reports. Longer paths build on shorter ones by recursion, and the nested call settles before
    // the next step is made, so that step meets the state it needs. The journal and the event list
    // are empty afterwards, so a test sees just what its own steps cause.
    void reach(From setup) {
        switch (setup) {
            case From::Fresh:
                break;
            case From::Connecting:
                controller->requestStart(kUrl);
                break;
            case From::BackingOff:
                reach(From::Connecting);
                // With the lowest draw this leaves a reconnect due after 5 seconds. settle() is
                // too short to reach it, so the setup ends while the wait is still running.
                connection->reportDisconnected(Reason::Reconnect);
                break;
            case From::Connected:
                reach(From::Connecting);
                connection->reportConnected();
                break;
            case From::Restarting:
                reach(From::Connected);
                controller->requestRestart();
                break;
            case From::Stopping:
                reach(From::Connected);
                controller->requestStop();
                break;
            case From::Stopped:
                // A controller that was never started has no connection to close, so the stop
                // leads straight to Stopped without waiting for a disconnect report.
                controller->requestStop();
                break;
        }
        settle();
        // A failed ASSERT returns from reach() alone, not from the test that called it: the test
        // goes on, with the lists uncleared and no mark logged for this setup.
        ASSERT_EQ(controller->getState(), stateOf(setup));
        journal->clear();
        events.clear();
        mark.info("%s", kMark);
    }

    // Plays one event with fixed arguments and lets the queue run. The arguments are part of the
    // expectations in rows(): the proxy address and credentials show up in "connected(...)", the
    // two received bytes in "message(2 bytes)" and the three sent bytes in "send(3 bytes)". A
    // change here needs the same change there.
    void feed(Event event) {
        switch (event) {
            case Event::Start:
                controller->requestStart(kUrl);
                break;
            case Event::Stop:
                controller->requestStop();
                break;
            case Event::Restart:
                controller->requestRestart();
                break;
            case Event::Connected:
                connection->reportConnected("proxy.example", 3128, "user", "secret");
                break;
            case Event::Disconnected:
                connection->reportDisconnected(Reason::Reconnect);
                break;
            case Event::MessageReceive:
                connection->reportMessage({1, 2});
                break;
            case Event::MessageSend:
                controller->requestSendMessage({1, 2, 3}, sendOutcome());
                break;
        }
        settle();
    }

    // The callback holds a pointer to this harness, so it must not be called after the harness is
    // gone. A send that is never answered leaves no entry, which is how tests tell a dropped send
    // from a failed one.
    std::function<void(bool)> sendOutcome() {
        return [this](bool sent) { events.push_back(sent ? "sent true" : "sent false"); };
    }

    // The records logged after reach(); stops the capture.
    std::vector<testsupport::RecordingSink::Record> recordsSinceMark() {
        capture.stop();
        auto records = capture.sink().records();
        const auto marker = std::find_if(records.begin(), records.end(),
                                         [](const auto& record) { return record._message == kMark; });
        // Without a mark, as in a test that never calls reach(), the whole capture is returned.
        // The marker itself is left out.
        return marker == records.end() ? records : decltype(records)(marker + 1, records.end());
    }

    // Counts records whose level and whole message both match; a message that merely contains the
    // text does not count. It ends the capture through recordsSinceMark(), so it belongs after the
    // last step whose logging matters.
    std::size_t countSinceMark(Level level, const std::string& message) {
        const auto records = recordsSinceMark();
        return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const auto& record) {
            return record._level == level && record._message == message;
        }));
    }

    // The order of the members matters. The capture comes first, so it exists before the loggers
    // and the controller are made. The controller comes last and is therefore destroyed first,
    // while the scheduler, the journal, the delegate and the event list it may still use while
    // stopping are alive.
    testsupport::LogCapture capture{Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // Keeps the scheduler ticking once the controller's queue has finished.
    std::unique_ptr<ITaskQueue> spare = scheduler->getTaskQueue("Spare");
    std::unique_ptr<ILogger> logger = ILogger::create("Test");
    ILogger& mark = *logger;
    std::vector<std::string> events;
    RecordingDelegate delegate{events};
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    testsupport::RecordingConnection* connection = nullptr;
    bool drawHighest = false;
    std::unique_ptr<ConnectionController> controller;
};

// One line of the transition table: the event fed in a setup, the state that follows, and what
// must be seen on the way. Both lists are compared in order and in full, so an empty list means
// that nothing may happen there. The line must be logged exactly once at the given level.
struct Row {
    From from;
    Event event;
    State to;
    std::vector<std::string> connectionCalls;
    std::vector<std::string> delegateEvents;
    Level level;
    std::string line;
};

// The 20 rows cover 19 pairs of state and event, because Restart in Disconnected appears twice:
// before any start there is no URL and it merely warns, while during the back-off it connects. A
// stop while restarting stores a new reason but makes no second disconnect() call, since the
// restart has already asked for the close. A send without an open connection is answered with
// false at once, whereas in Connected the answer waits for the connection, so that row expects no
// delegate event.
std::vector<Row> rows() {
    // What the journal shows for one connection attempt. The reason is set after the connect call,
    // replacing whatever an earlier attempt or a request for credentials had stored.
    const std::vector<std::string> connect = {"connect(" + kUrl + ")", "setDisconnectReason(1)"};
    const std::vector<std::string> none;
    return {
        {From::Fresh, Event::Start, State::Connecting, connect, none, Level::Info, "start, url: '" + kUrl + "'"},
        {From::Fresh, Event::MessageSend, State::Disconnected, none, {"sent false"}, Level::Info,
         "ConnectionController::OnDisconnectedMessageSend"},
        {From::Fresh, Event::Stop, State::Stopped, {"setDisconnectReason(0)"}, {"disconnected(false)"}, Level::Info,
         "ConnectionController::OnDisconnectedStop"},
        {From::Fresh, Event::Restart, State::Disconnected, none, none, Level::Warning,
         "restart before any start: nothing to connect to"},
        {From::BackingOff, Event::Restart, State::Connecting, connect, none, Level::Info,
         "ConnectionController::OnDisconnectedRestart"},
        {From::Connecting, Event::Connected, State::Connected, none, {"connected(proxy.example:3128 user secret)"},
         Level::Info, "ConnectionController::OnConnectingConnected"},
        {From::Connecting, Event::Disconnected, State::Disconnected, none, {"disconnected(true)", "random(0, 5)"},
         Level::Info, "ConnectionController::OnConnectingDisconnected"},
        {From::Connecting, Event::Stop, State::Stopping, {"setDisconnectReason(0)", "disconnect()"}, none,
         Level::Info, "ConnectionController::OnConnectingStop"},
        {From::Connecting, Event::MessageSend, State::Connecting, none, {"sent false"}, Level::Info,
         "ConnectionController::onConnectingMessageSend"},
        {From::Connecting, Event::Restart, State::Connecting, connect, none, Level::Info,
         "ConnectionController::OnConnectingRestart"},
        {From::Connected, Event::Disconnected, State::Disconnected, none, {"disconnected(true)", "random(0, 5)"},
         Level::Info, "ConnectionController::OnConnectedDisconnected"},
        {From::Connected, Event::Stop, State::Stopping, {"setDisconnectReason(0)", "disconnect()"}, none,
         Level::Info, "ConnectionController::OnConnectedStop"},
        {From::Connected, Event::Restart, State::Restarting, {"setDisconnectReason(1)", "disconnect()"}, none,
         Level::Info, "ConnectionController::OnConnectedRestart"},
        {From::Connected, Event::MessageReceive, State::Connected, none, {"message(2 bytes)"}, Level::Trace,
         "will do event 'MessageReceive' in 'Connected'"},
        {From::Connected, Event::MessageSend, State::Connected, {"send(3 bytes)"}, none, Level::Trace,
         "message send"},
        {From::Restarting, Event::Disconnected, State::Disconnected, none, {"disconnected(true)", "random(0, 5)"},
         Level::Info, "ConnectionController::OnRestartingDisconnected"},
        {From::Restarting, Event::MessageReceive, State::Restarting, none, {"message(2 bytes)"}, Level::Trace,
         "will do event 'MessageReceive' in 'Restarting'"},
        {From::Restarting, Event::MessageSend, State::Restarting, none, {"sent false"}, Level::Info,
         "ConnectionController::onRestartingMessageSend"},
        {From::Restarting, Event::Stop, State::Stopping, {"setDisconnectReason(0)"}, none, Level::Info,
         "ConnectionController::OnRestartingStop"},
        {From::Stopping, Event::Disconnected, State::Stopped, none, {"disconnected(false)"}, Level::Info,
         "onStoppingDisconnected"},
    };
}

TEST(ConnectionController, EveryRowActsOnTheConnectionTellsTheDelegateAndMovesOn) {
    for (const Row& row : rows()) {
        // A new harness for each row keeps rows independent: neither a back-off count nor a stored
        // URL carries over from the row before.
        Harness h;
        h.reach(row.from);
        h.feed(row.event);
        const std::string what = std::string(eventName(row.event)) + " in " + stateName(stateOf(row.from));
        EXPECT_EQ(h.controller->getState(), row.to) << what;
        EXPECT_THAT(*h.journal, ElementsAreArray(row.connectionCalls)) << what;
        EXPECT_THAT(h.events, ElementsAreArray(row.delegateEvents)) << what;

        // Fetched once and searched several times below, since fetching ends the capture.
        const auto records = h.recordsSinceMark();
        const auto logged = [&](Level level, const std::string& message) {
            return std::count_if(records.begin(), records.end(), [&](const auto& record) {
                return record._level == level && record._message == message;
            });
        };
        EXPECT_EQ(logged(row.level, row.line), 1) << what;
        const std::string from = stateName(stateOf(row.from));
        // For the two MessageReceive rows this is the same record as row.line, so both checks are
        // met by a single log entry.
        EXPECT_EQ(logged(Level::Trace, "will do event '" + std::string(eventName(row.event)) + "' in '" + from + "'"),
                  1)
            << what;
        const std::string change = "state change from '" + from + "' to '" + stateName(row.to) + "'";
        // A row that stays where it is, such as Restart in Connecting, must log no change of
        // state, not even one from the state to itself.
        EXPECT_EQ(logged(Level::Trace, change), row.to != stateOf(row.from) ? 1 : 0) << what;
        // The logger's sub-facility follows the state.
        for (const auto& record : records) {
            if (record._message == row.line) {
                // The facility names the state in which the event was handled, not the one it
                // leads to: the line for Connected in Connecting carries
                // "ConnectionController:Connecting".
                EXPECT_EQ(record._facility, "ConnectionController:" + from) << what;
            }
        }
    }
}

TEST(ConnectionController, EveryOtherPairIsDroppedWithAWarningAndNoEffect) {
    std::set<std::pair<State, Event>> handled;
    for (const Row& row : rows()) {
        // Taken from the table, so a pair given a row there leaves this test by itself. The set
        // merges the two rows for Restart in Disconnected.
        handled.insert({stateOf(row.from), row.event});
    }
    int dropped = 0;
    // BackingOff is left out because it has the same state as Fresh; with it, the pairs of
    // Disconnected would be counted twice.
    for (From setup : {From::Fresh, From::Connecting, From::Connected, From::Restarting, From::Stopping,
                        From::Stopped}) {
        for (Event event : kEvents) {
            if (handled.count({stateOf(setup), event}) != 0) {
                continue;
            }
            ++dropped;
            Harness h;
            h.reach(setup);
            h.feed(event);
            const std::string what = std::string(eventName(event)) + " in " + stateName(stateOf(setup));
            EXPECT_EQ(h.controller->getState(), stateOf(setup)) << what;
            // A dropped send never calls its callback.
            EXPECT_THAT(*h.journal, IsEmpty()) << what;
            EXPECT_THAT(h.events, IsEmpty()) << what;
            EXPECT_EQ(h.countSinceMark(Level::Warning, "drop event '" + std::string(eventName(event)) + "' in '" +
                                                           stateName(stateOf(setup)) + "'"),
                      1u)
                << what;
        }
    }
    // Six states times seven events make 42 pairs, and 19 of them have a row, which leaves 23. The
    // fixed number makes an added or lost row show up here, where the loop alone would just test
    // fewer or more pairs.
    EXPECT_EQ(dropped, 23);
}

TEST(ConnectionController, DisconnectReasonDecidesBetweenReconnectStopAndWaiting) {
    // What a disconnect report leads to for each reason: the delegate's events, whether the state
    // is kept, and whether a new attempt follows.
    const struct {
        Reason reason;
        std::vector<std::string> events;
        bool stays;
        bool reconnects;
    } reasons[] = {
        {Reason::Requested, {"disconnected(false)"}, false, false},
        {Reason::Reconnect, {"disconnected(true)", "random(0, 5)"}, false, true},
        {Reason::ProxyCredentialsRequested, {}, true, false},
    };
    for (From setup : {From::Connecting, From::Connected, From::Restarting}) {
        for (const auto& c : reasons) {
            Harness h;
            h.reach(setup);
            h.connection->reportDisconnected(c.reason);
            h.settle();
            const std::string what =
                std::to_string(static_cast<int>(c.reason)) + " in " + stateName(stateOf(setup));
            EXPECT_EQ(h.controller->getState(), c.stays ? stateOf(setup) : State::Disconnected) << what;
            EXPECT_THAT(h.events, ElementsAreArray(c.events)) << what;

            // The first back-off is 5 seconds with the lowest draw and 10 at most, so after 11
            // seconds a reconnect has been made if there is one. The same wait shows that the
            // other two reasons make none.
            h.scheduler->advance(11s);
            const std::vector<std::string> reconnect = {"connect(" + kUrl + ")", "setDisconnectReason(1)"};
            EXPECT_THAT(*h.journal, ElementsAreArray(c.reconnects ? reconnect : std::vector<std::string>()))
                << what;
            const std::string line = std::string("ConnectionController::OnDisconnected ") + (c.reconnects ? "1" : "0");
            // A request for credentials keeps the state and logs no such line. The other two
            // reasons log it once, ending in 1 when a reconnect follows and in 0 when not.
            EXPECT_EQ(h.countSinceMark(Level::Info, line), c.stays ? 0u : 1u) << what;
        }
    }
    // A stop ends in Stopped whatever the closing disconnect says.
    for (const auto& c : reasons) {
        Harness h;
        h.reach(From::Stopping);
        h.connection->reportDisconnected(c.reason);
        h.settle();
        EXPECT_EQ(h.controller->getState(), State::Stopped);
        EXPECT_THAT(h.events, ElementsAre("disconnected(false)"));
    }
}

TEST(ConnectionController, BackOffGrowsWithEachAttemptAndStartsOverOnceTheSessionIsEstablished) {
    // The base of the wait per failed attempt, in seconds: 5 at first, then 5 + 2^n for attempt n
    // counted from 0, held at 60. So n = 3 gives 5 + 8 = 13 and n = 5 gives 5 + 32 = 37, while n =
    // 6 would give 69 and is cut to 60. The random part is drawn from 0 up to the base, so the
    // whole wait lies between the base and twice the base.
    const std::int32_t bases[] = {5, 7, 9, 13, 21, 37, 60, 60, 60};
    Harness h;
    h.reach(From::Connecting);
    for (std::size_t n = 0; n < std::size(bases); ++n) {
        // Both ends of each range: the lowest draw, then the highest.
        h.drawHighest = n % 2 == 1;
        h.events.clear();
        h.journal->clear();
        h.connection->reportDisconnected();
        h.settle();
        ASSERT_THAT(h.events, ElementsAre("disconnected(true)", "random(0, " + std::to_string(bases[n]) + ")"))
            << "attempt " << n;
        // For attempt 1 the base is 7 and the draw is the highest, 7, so the wait is 14 seconds.
        // For attempt 2 the draw is 0 and the wait is the base itself, 9.
        const std::chrono::milliseconds delay = std::chrono::seconds(h.drawHighest ? 2 * bases[n] : bases[n]);
        // Stops 200 ms before the reconnect is due; the next advance ends about 100 ms after it.
        // The margins leave room for the few ticks settle() has already used.
        h.scheduler->advance(delay - 200ms);
        EXPECT_THAT(*h.journal, IsEmpty()) << "attempt " << n << " came early";
        h.scheduler->advance(300ms);
        EXPECT_THAT(*h.journal, ElementsAre("connect(" + kUrl + ")", "setDisconnectReason(1)")) << "attempt " << n;
    }

    // A successful connect keeps the count; only the established session resets it.
    h.connection->reportConnected();
    h.settle();
    h.events.clear();
    h.connection->reportDisconnected();
    h.settle();
    // The base is still 60, although the connection was open in between.
    EXPECT_THAT(h.events, ElementsAre("disconnected(true)", "random(0, 60)"));
    // Longer than the longest wait, 2 * 60 = 120 seconds, so the controller is connecting again
    // and the next disconnect report counts as a failed attempt.
    h.scheduler->advance(130s);
    h.controller->sessionEstablished();
    h.events.clear();
    h.connection->reportDisconnected();
    h.settle();
    EXPECT_THAT(h.events, ElementsAre("disconnected(true)", "random(0, 5)"));
    // The 14 seconds come from attempt 1 alone, 7 + 7. The other waits in this test are 5, 9, 26,
    // 21, 74, 60 and 120 seconds, so the count stays at one.
    EXPECT_EQ(h.countSinceMark(Level::Info, "Reconnect after 14 seconds"), 1u);
}

TEST(ConnectionController, RestartAfterProxyCredentialsConnectsAgainAndALaterDropReconnects) {
    Harness h;
    h.reach(From::Connecting);

    // The proxy's question is handled at once, outside the queue.
    h.connection->requestProxyCredentials("proxy.example:3128");
    // Checked without settle(): the reason must be stored before the disconnect report arrives, or
    // the failed attempt would be taken for an ordinary loss and start a back-off.
    EXPECT_THAT(*h.journal, ElementsAre("setDisconnectReason(2)"));
    EXPECT_THAT(h.events, ElementsAre("proxyCredentials(proxy.example:3128)"));
    // The failed attempt ends with the reason it was given: ignored.
    h.connection->reportDisconnected();
    h.settle();
    EXPECT_EQ(h.controller->getState(), State::Connecting);

    h.journal->clear();
    h.events.clear();
    h.controller->setProxyUserPass(L"user", L"secret");
    h.controller->requestRestart();
    h.settle();
    // The credentials must reach the connection before the connect call that is to use them. No
    // disconnect() comes first, because the restart is made in Connecting, where it simply begins
    // another attempt.
    EXPECT_THAT(*h.journal,
                ElementsAre("setProxyUserPass(user, secret)", "connect(" + kUrl + ")", "setDisconnectReason(1)"));
    EXPECT_EQ(h.controller->getState(), State::Connecting);

    h.connection->reportConnected();
    h.settle();
    // The new attempt left the credentials reason behind, so a real drop
    // reconnects.
    h.connection->reportDisconnected();
    h.settle();
    EXPECT_THAT(h.events, ElementsAre("connected(:0  )", "disconnected(true)", "random(0, 5)"));
    h.journal->clear();
    h.scheduler->advance(11s);
    EXPECT_THAT(*h.journal, ElementsAre("connect(" + kUrl + ")", "setDisconnectReason(1)"));
}

TEST(ConnectionController, AnAttemptMadeDuringTheBackOffReplacesTheReconnectItWasWaitingFor) {
    // A restart, or a start by the owner, while the back-off runs connects at
    // once. The reconnect that was waiting must not open a second attempt
    // later, or every such request would leave one more chain of attempts
    // behind while the backend stays unreachable.
    const std::vector<std::string> connect = {"connect(" + kUrl + ")", "setDisconnectReason(1)"};
    // Both requests are tried because they are different events with their own handling in
    // Disconnected, and either must cancel the waiting reconnect.
    for (const Event early : {Event::Restart, Event::Start}) {
        Harness h;
        h.reach(From::BackingOff);  // a reconnect waits for 5 s
        h.feed(early);
        EXPECT_THAT(*h.journal, ElementsAreArray(connect)) << eventName(early);
        // That attempt fails too: the next reconnect waits 7 s.
        h.connection->reportDisconnected();
        h.settle();
        h.journal->clear();
        // The replaced reconnect would have come 5 seconds after the first failure, well inside
        // this span, while the new one is due after 7. An empty journal therefore shows that the
        // old one is gone. The next 200 ms reach the new one.
        h.scheduler->advance(6900ms);
        EXPECT_THAT(*h.journal, IsEmpty()) << eventName(early) << ": the replaced reconnect still connected";
        h.scheduler->advance(200ms);
        EXPECT_THAT(*h.journal, ElementsAreArray(connect)) << eventName(early);
        h.journal->clear();
        // No failure is reported for the latest attempt, so nothing more may be scheduled. The 130
        // seconds exceed the longest possible wait of 120.
        h.scheduler->advance(130s);
        EXPECT_EQ(h.controller->getState(), State::Connecting) << eventName(early);
        EXPECT_THAT(*h.journal, IsEmpty()) << eventName(early);
        // A leftover reconnect arriving as a Start event in Connecting would be dropped and leave
        // the journal empty, so the log is checked for that warning too.
        EXPECT_EQ(h.countSinceMark(Level::Warning, "drop event 'Start' in 'Connecting'"), 0u) << eventName(early);
    }
}

TEST(ConnectionController, AStopWhileARestartClosesTheConnectionEndsInStoppedWithoutReconnecting) {
    Harness h;
    h.reach(From::Restarting);  // the close asked for by the restart is under way
    h.controller->requestStop();
    h.settle();
    h.connection->reportDisconnected();  // with the reason stored at that moment
    h.settle();
    // The restart had stored a reason that leads to a reconnect; the stop replaced it before the
    // close was reported. That the controller ends in Stopped, not in Disconnected, shows that the
    // later request wins.
    EXPECT_EQ(h.controller->getState(), State::Stopped);
    EXPECT_THAT(h.events, ElementsAre("disconnected(false)"));
    h.journal->clear();
    h.scheduler->advance(130s);
    EXPECT_THAT(*h.journal, IsEmpty());
}

TEST(ConnectionController, SendOnAnOpenConnectionReportsTheConnectionsOutcome) {
    Harness h;
    h.reach(From::Connected);
    h.controller->requestSendMessage({1, 2, 3}, h.sendOutcome());
    h.controller->requestSendMessage({4}, h.sendOutcome());
    // A send may come without a callback. Its completion below must be harmless and adds no event,
    // which is why three completions give two entries.
    h.controller->requestSendMessage({5}, nullptr);
    h.settle();
    EXPECT_THAT(*h.journal, ElementsAre("send(3 bytes)", "send(1 bytes)", "send(1 bytes)"));
    // Nothing is reported until the connection completes a send, and completions are matched to
    // sends in the order they were made: the first gets true, the second false.
    h.connection->completeSend(true);
    h.connection->completeSend(false);
    h.connection->completeSend(true);
    EXPECT_THAT(h.events, ElementsAre("sent true", "sent false"));
}

TEST(ConnectionController, CredentialsAndHeadersGoStraightToTheConnection) {
    Harness h;
    // No start and no settle() come before the check: these calls bypass the queue and work on a
    // controller that has never connected.
    h.controller->addToConnectionHeader("Authorization", "Bearer token");
    h.controller->clearConnectionHeader();
    h.controller->setProxyUserPass(L"us\u00e9r", L"pw");
    // The wide text reaches the connection as UTF-8, where U+00E9 becomes the two bytes C3 A9. The
    // hex escape ends before the r, since r is not a hex digit.
    EXPECT_THAT(*h.journal, ElementsAre("addToConnectionHeader(Authorization: Bearer token)",
                                        "clearConnectionHeader()", "setProxyUserPass(us\xc3\xa9r, pw)"));
    ASSERT_TRUE(h.controller->stop());
    // Once the connection is released they do nothing.
    h.controller->addToConnectionHeader("Late", "1");
    h.controller->setProxyUserPass(L"late", L"late");
    // A late call that still reached the connection would have added an entry after this one.
    EXPECT_EQ(h.journal->back(), "destroyed");
}

TEST(ConnectionController, StopDuringTheBackOffReturnsAtOnceAndMakesNoNewAttempt) {
    Harness h;
    h.reach(From::BackingOff);
    // Measured on the virtual clock: a stop that waited for the back-off to end would move it by
    // about 5 seconds.
    const auto before = h.scheduler->manualClock().now();
    EXPECT_TRUE(h.controller->stop());
    EXPECT_LT(h.scheduler->manualClock().now() - before, 1s);
    EXPECT_TRUE(h.controller->isStopped());
    EXPECT_THAT(*h.journal, ElementsAre("disconnect()", "destroyed"));

    // Requests after the stop are refused; their callbacks are never called.
    h.controller->requestStart(kUrl);
    h.controller->requestSendMessage({1}, h.sendOutcome());
    h.scheduler->advance(30s);
    // The first stop returned true; a repeated one returns false and must not close or release
    // anything again.
    EXPECT_FALSE(h.controller->stop());
    EXPECT_THAT(*h.journal, ElementsAre("disconnect()", "destroyed"));
    EXPECT_THAT(h.events, IsEmpty());
}

TEST(ConnectionController, ReconnectFallingDueAsTheStopBeginsIsNotMade) {
    Harness h;
    h.reach(From::BackingOff);
    // Due, but no tick has run it yet.
    h.scheduler->manualClock().advance(6s);
    EXPECT_TRUE(h.controller->stop());
    EXPECT_THAT(*h.journal, ElementsAre("disconnect()", "destroyed"));
}

TEST(ConnectionController, StopRunsWhatIsQueuedWithTheDelegateStillTold) {
    Harness h;
    h.reach(From::Connected);
    // No settle() between these three steps and the stop, so all of them are still queued when it
    // begins and run in this order as part of it.
    h.connection->reportMessage({1});
    h.controller->requestSendMessage({1, 2, 3}, nullptr);
    h.connection->reportDisconnected(Reason::Reconnect);
    EXPECT_TRUE(h.controller->stop());
    // The message and the disconnect that came before the stop reach the
    // owner; the reconnect the disconnect scheduled is never made.
    EXPECT_THAT(*h.journal, ElementsAre("send(3 bytes)", "disconnect()", "destroyed"));
    EXPECT_THAT(h.events, ElementsAre("message(1 bytes)", "disconnected(true)", "random(0, 5)"));
}

TEST(ConnectionController, SendsStillQueuedWhenTheStopBeginsAndCannotGoGetFalse) {
    // In these states a send is answered with false. Stopping and Stopped are left out because a
    // send is dropped there and its callback is never called; Connected is left out because the
    // connection gives the answer.
    for (From setup : {From::Fresh, From::Connecting, From::Restarting}) {
        Harness h;
        h.reach(setup);
        h.controller->requestSendMessage({1, 2, 3}, h.sendOutcome());
        EXPECT_TRUE(h.controller->stop()) << stateName(stateOf(setup));
        EXPECT_THAT(h.events, ElementsAre("sent false")) << stateName(stateOf(setup));
    }
}

TEST(ConnectionController, DestroyingAControllerThatWasNotStoppedStopsItWithoutCallingItsOwner) {
    // Destroyed without a stop, the controller's owner is on its way out:
    // what is still queued runs, but neither the delegate nor a completion
    // hears of it.
    Harness h;
    // Chosen because both steps below would normally be heard in this state: the message goes to
    // the delegate and the send is answered with false. An empty event list thus shows that the
    // owner was left alone, not that there was nothing to tell.
    h.reach(From::Restarting);
    h.connection->reportMessage({1});
    h.controller->requestSendMessage({1, 2, 3}, h.sendOutcome());
    // Destroys the connection along with the controller, so the harness's raw pointer to it must
    // not be used from here on.
    h.controller.reset();
    EXPECT_THAT(*h.journal, ElementsAre("disconnect()", "destroyed"));
    EXPECT_THAT(h.events, IsEmpty());
}

}  // namespace
}  // namespace common
