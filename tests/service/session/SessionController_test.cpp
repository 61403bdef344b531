/*
 * Drives a session controller through its states on a hand-advanced clock and checks its effects
 * on the connection, the subscribed client, the metrics, the inter-process messages and the log. A
 * test builds the controller with create(), makes requests or has the recording connection report
 * something, and then lets settle() or advance() run the queued events before it looks at the
 * records. clearRecords() separates the steps of a test, but log lines survive it, so a log check
 * covers the whole test so far. A parameterised suite adds, for seven states, the events that must
 * be dropped there.
 */
#include "SessionControllerFixture.h"

#include "service/session/protocol/MessageComposer.h"

#include "common/metrics/Tag.h"
#include "interprocess/IpcMessage.h"

#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sessiontest {
namespace {

using Event = ISessionController::Event;
using Level = common::ILogger::Level;
using Names = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace composer = quillon::service::messagecomposer;
namespace ipcmessages = interprocess::ipcmessages;

// Searching backwards from position 0 can match only at the start of the line, so this is a
// starts-with test. Order and repeats are kept, which matters because one session can enter the
// same state twice.
std::vector<std::string> stateChanges(const std::vector<std::string>& traces) {
    std::vector<std::string> changes;
    for (const auto& line : traces) {
        if (line.rfind("state change from", 0) == 0) {
            changes.push_back(line);
        }
    }
    return changes;
}

// std::count yields a signed difference; the cast lets the tests compare it with unsigned literals
// such as 1U without mixing signs.
std::size_t count(const Names& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// The records are cleared between the steps, so a comparison states exactly what the latest step
// caused, not just that an expected call is somewhere among the others.
TEST_F(SessionControllerTest, OneSessionFromStartThroughPickupHoldAndReturn) {
    // This id comes back in the SessionConnected metric below, and the pickup later replaces it
    // with "ev-pick".
    params.lastEventId = "ev-0";
    create();
    EXPECT_EQ(state(), State::Init);

    controller->startSession();
    EXPECT_TRUE(journal().empty()) << "a request only queues its event";
    settle();
    EXPECT_EQ(state(), State::Connecting);
    EXPECT_EQ(journal(), Names{"requestStart(wss://backend.example/session)"});
    EXPECT_EQ(client.calls, Names{"connecting(false)"});
    // The announcement to the backend has to wait until the connection is reported; while
    // connecting there is nothing to send it over.
    EXPECT_TRUE(connection->sent().empty());
    clearRecords();

    connection->reportConnected("proxy.local", 3128, "user", "secret");
    settle();
    EXPECT_EQ(state(), State::Connected);
    // The expected announcement is computed from the fixture's facts. The literal address checked
    // below keeps the comparison from passing on two equally empty values.
    const common::AddressInfo address(facts);
    ASSERT_EQ(connection->sent().size(), 1U);
    EXPECT_EQ(connection->sent()[0],
              composer::ComposeConnectToSession("S-1", "", composer::ClientType::MacApplet, false, "Anna's Mac",
                                                address.getIpAddress(), address.getAllMacAddresses()));
    EXPECT_EQ(address.getIpAddress(), "192.168.1.20");
    EXPECT_EQ(client.calls, Names{"connected(proxy.local:3128 user/secret)"});
    ASSERT_EQ(metrics->records.size(), 1U);
    EXPECT_EQ(metrics->records[0],
              common::metrics::Record(common::metrics::Tag::Health::SessionConnected,
                                      {{"version", std::string("1.0.0.1")}, {"lastEventId", std::string("ev-0")}}));
    clearRecords();

    // Acceptance leaves the state alone and sends nothing at once. The heartbeats it starts have
    // their first run three seconds later, beyond what settle() runs here.
    connection->reportMessage(accepted());
    settle();
    EXPECT_EQ(client.calls, Names{"accepted"});
    ASSERT_EQ(metrics->records.size(), 1U);
    EXPECT_EQ(metrics->records[0], common::metrics::Record(common::metrics::Tag::Health::SessionConnectAccepted,
                                                           {{"version", std::string("1.0.0.1")}}));
    EXPECT_TRUE(connection->sent().empty());
    clearRecords();

    connection->reportMessage(pickedUp("Ben"));
    settle();
    EXPECT_EQ(state(), State::PickedUp);
    EXPECT_EQ(journal(), Names{"sessionEstablished()"});
    EXPECT_EQ(client.calls, Names{"pickedUp"});
    EXPECT_TRUE(connection->sent().empty()) << "no logon state to report, screen sharing not paused";
    // The controller writes the id into the very params object the test holds, so a test can read
    // back what a session leaves behind.
    EXPECT_EQ(params.lastEventId, "ev-pick");
    clearRecords();

    // Hold has no state of its own: the session falls back to Connected, which is why the return
    // from hold looks like another pickup to the client and in the journal.
    connection->reportMessage(putOnHold());
    settle();
    EXPECT_EQ(state(), State::Connected);
    EXPECT_EQ(client.calls, Names{"hold"});
    clearRecords();

    connection->reportMessage(returnedFromHold());
    settle();
    EXPECT_EQ(state(), State::PickedUp);
    EXPECT_EQ(journal(), Names{"sessionEstablished()"});
    EXPECT_EQ(client.calls, Names{"pickedUp"});

    // Five changes although the records were cleared several times: the log keeps the lines from
    // the start of the test. PickedUp is entered twice, so the comparison needs the whole sequence
    // and not a set.
    const Names changes = {
        "state change from 'Init' to 'Connecting'",   "state change from 'Connecting' to 'Connected'",
        "state change from 'Connected' to 'PickedUp'", "state change from 'PickedUp' to 'Connected'",
        "state change from 'Connected' to 'PickedUp'",
    };
    EXPECT_EQ(stateChanges(logged(Level::Trace)), changes);
    const auto records = capture.sink().records();
    ASSERT_FALSE(records.empty());
    // A log record's facility carries the current state's name, so the last record must show the
    // state reached by the return from hold, not the one the controller was created in.
    EXPECT_EQ(records.back()._facility, "SessionController:PickedUp");
}

// Both starts are requested in Init. The state is looked at when an event is handled, not when it
// is queued, so the first start moves to Connecting and the second is dropped there, leaving one
// connection request.
TEST_F(SessionControllerTest, ASecondStartIsDroppedWhileConnecting) {
    create();
    controller->startSession();
    controller->startSession();
    settle();
    EXPECT_EQ(journal(), Names{"requestStart(wss://backend.example/session)"});
    EXPECT_EQ(logged(Level::Warning), Names{"drop event 'StartSession' in 'Connecting'"});
}

// Every event a state has no row for is dropped with a warning, and the
// state stays. (The timers' events come only while their states last, and
// nothing queues ReceiveChatMessage.)
class DroppedEventsTest : public SessionControllerTest, public testing::WithParamInterface<State> {
protected:
    // Gets to the target through real requests and connection reports instead of setting the
    // state. It returns void because the fatal assertion at its end requires that.
    void reach(State target) {
        create();
        switch (target) {
            case State::Init: break;
            case State::Connecting:
                controller->startSession();
                settle();
                break;
            case State::Halted:
                controller->startSession();
                settle();
                // The proxy's question has to come while connecting: Connecting handles that
                // event, while Connected would drop it.
                connection->requestProxyCredentials("proxy.local:3128");
                settle();
                break;
            case State::Connected: connect(); break;
            case State::PickedUp:
                connect();
                pickUp();
                break;
            // Both states begin with a stop, which leaves the controller in Disconnecting. The
            // connection's own report of the disconnect is what completes the way to Done.
            case State::Disconnecting:
            case State::Done:
                connect();
                controller->stopSession(StopReason::Normal);
                settle();
                if (target == State::Done) {
                    connection->reportDisconnected(false);
                    settle();
                }
                break;
        }
        ASSERT_EQ(state(), target);
    }

    // Pairs an event with the outside call that makes the controller queue it: a public request, a
    // report of the connection or an incoming inter-process message. The map is ordered by the
    // enum's values, so the test visits the events in that order. The closures hold raw pointers
    // to the current controller and connection: build the map after create(), and do not use it
    // once that controller is gone.
    std::map<Event, std::function<void()>> sources() {
        ISessionController* c = controller.get();
        testsupport::RecordingConnectionController* link = connection;
        return {
            {Event::StartSession, [c] { c->startSession(); }},
            {Event::StopSession, [c] { c->stopSession(StopReason::Normal); }},
            {Event::Connected, [link] { link->reportConnected(); }},
            {Event::Disconnected, [link] { link->reportDisconnected(true); }},
            {Event::PickedUp, [link] { link->reportMessage(pickedUp("Ben")); }},
            {Event::Ended, [link] { link->reportMessage(ended(sessionevents::EndReason::CustomerEndedTheSession)); }},
            {Event::Hold, [link] { link->reportMessage(putOnHold()); }},
            {Event::ReceiveMediaMessage, [link] { link->reportMessage(mediaMessage("offer")); }},
            {Event::SendMediaMessage, [c] { c->requestSendMediaMessage("answer"); }},
            {Event::ReconnectSession, [c] { c->requestReconnect(); }},
            {Event::SendTransferGuid, [c] { c->requestSendFileTransferGuid(common::FileTransferInfo()); }},
            {Event::SendChatHistory, [c] { c->requestSendChatHistoryToUi(); }},
            {Event::SendChatMessage, [c] { c->requestSendChatMessage("hello"); }},
            {Event::SendSystemMessageToUi,
             [c] { c->requestSendSystemMessageToUi(common::SystemMessageType{}, common::SystemMessage{}, "m", 1, {}); }},
            {Event::SendChatMessageToUi,
             [c] { c->requestSendChatMessageToUi("hi", "m", 1, ISessionController::MessageSource::Technician, false); }},
            {Event::SendInputFailTrue, [c] { c->requestSendInputFail(true); }},
            {Event::SendInputFailFalse, [c] { c->requestSendInputFail(false); }},
            {Event::SendServiceStatus, [c] { c->requestSendServiceStatus(quillon::service::AlreadyElevated{}); }},
            {Event::SendProcessorUsage, [c] { c->requestSendProcessorUsage(12.5); }},
            {Event::SendProcessPerformanceInfos, [c] { c->requestSendProcessPerformanceInfos({}); }},
            {Event::SendNetworkUsage, [c] { c->requestSendNetworkUsage({}); }},
            {Event::SendQlnV4AutoLoginAvailable, [c] { c->requestSendQlnV4AutoLoginAvailable(L"anna", L"home"); }},
            {Event::SendQlnV4AutoLoginUnavailable, [c] { c->requestSendQlnV4AutoLoginUnavailable(); }},
            {Event::ReceiveStartSystemInfoPolling,
             [link] { link->reportMessage(customerCommand(customercommands::CustomerCommand::StartSystemInfoPolling)); }},
            {Event::ReceiveStopSystemInfoPolling,
             [link] { link->reportMessage(customerCommand(customercommands::CustomerCommand::StopSystemInfoPolling)); }},
            {Event::ResetMediaConnection, [c] { c->requestSendResetMediaConnection(); }},
            {Event::ClipboardChanged, [c] { c->onClipboardTextChanged("copied"); }},
            {Event::ForcePaste, [c] { c->requestForcePasteEvent(); }},
            {Event::Autologon, [c] { c->requestSendAutologonEvent(ISessionController::AutologonEvent::Enabled); }},
            {Event::FileBrowserPermissionRequest, [c] { c->onFileBrowserPermissionRequest(); }},
            {Event::FileBrowserPermissionResponse, [c] { c->onFileBrowserPermissionResponse(false); }},
            {Event::ResetRcPause, [c] { c->resetRcPause(); }},
            {Event::FatalErrorOccurence, [c] { c->onFatalErrorOccured(ipcmessages::FatalError()); }},
            {Event::EventBlockSendingFailed, [c] { c->onLoggerProcessErrorOccured("upload failed"); }},
            {Event::ProxyAuthenticationRequired, [link] { link->requestProxyCredentials("proxy.local:3128"); }},
            {Event::ProxyAuthenticationFinished,
             [this] {
                 // The role and the "sessionConnect" id must be exactly these. The controller
                 // ignores an answer from another process or for another requester, so no event
                 // would be queued and the expected drop warning would be absent.
                 ipc.receive(helper::ApplicationType::AttendedUi,
                             interprocess::IpcMessage::ToString(
                                 ipcmessages::ProxyPasswordResponse{"sessionConnect", L"anna", L"secret", false}));
             }},
            {Event::PermissionsGranted, [c] { c->onPermissionsGranted(); }},
            {Event::CustomerControllingAction, [c] { c->onCustomerControllingAction(true); }},
            {Event::FileSendRequest, [c] { c->onFileSendRequested("/Users/anna/notes.txt"); }},
            {Event::FileSendCancelled, [c] { c->onFileSendCancelled("guid-7"); }},
            {Event::FileDownloadRequested, [c] { c->onFileDownloadRequested("guid-7", "/Users/anna/Downloads"); }},
            {Event::CustomerScreenShareStateChanged,
             [c] { c->onCustomerScreenShareStateChanged({ipcmessages::ScreenShare::State::CustomerPaused}); }},
        };
    }

    // The expected transition table, written out by hand. The test skips an event listed here and
    // expects a drop for the others that have a source. A row added to the state machine must be
    // added here too, or the test will wait for a warning that does not come.
    static std::set<Event> handledIn(State state) {
        switch (state) {
            case State::Init: return {Event::StartSession, Event::StopSession};
            case State::Connecting:
                return {Event::Connected,
                        Event::Disconnected,
                        Event::StopSession,
                        Event::Ended,
                        Event::ProxyAuthenticationRequired,
                        Event::PermissionsGranted,
                        Event::FatalErrorOccurence,
                        Event::SendSystemMessageToUi,
                        Event::SendChatMessageToUi,
                        Event::CustomerScreenShareStateChanged};
            case State::Connected:
                // The two heartbeat events have no entry in sources(), so here they describe the
                // table rather than steer the test's loop.
                return {Event::Disconnected,          Event::StopSession,         Event::PickedUp,
                        Event::Ended,                 Event::SendHeartbeat,       Event::HeartbeatTimeout,
                        Event::SendInputFailTrue,     Event::SendInputFailFalse,  Event::ResetMediaConnection,
                        Event::FatalErrorOccurence,   Event::ReceiveMediaMessage, Event::SendMediaMessage,
                        Event::EventBlockSendingFailed, Event::PermissionsGranted, Event::SendSystemMessageToUi,
                        Event::SendChatMessageToUi,   Event::SendChatHistory,     Event::CustomerScreenShareStateChanged};
            case State::PickedUp: {
                std::set<Event> all;
                // PickedUp handles nearly everything, so its set is built by subtraction from the
                // values 0 to 45. An event with a higher value would count as unhandled; raise the
                // bound when such an event gets a row in this state.
                for (int value = 0; value <= 45; ++value) {
                    all.insert(static_cast<Event>(value));
                }
                // Of these six, ReceiveChatMessage has no source, so the test expects five drop
                // warnings in PickedUp.
                for (const Event unhandled : {Event::StartSession, Event::Connected, Event::PickedUp,
                                              Event::ReceiveChatMessage, Event::ProxyAuthenticationRequired,
                                              Event::ProxyAuthenticationFinished}) {
                    all.erase(unhandled);
                }
                return all;
            }
            case State::Halted: return {Event::StopSession, Event::ProxyAuthenticationFinished};
            case State::Disconnecting: return {Event::Disconnected, Event::SendSystemMessageToUi};
            case State::Done: return {};
        }
        // Reached only with a value that none of the cases names; the function still has to return
        // something on that path.
        return {};
    }
};

TEST_P(DroppedEventsTest, EveryEventWithoutARowIsDroppedWithAWarning) {
    const State target = GetParam();
    reach(target);
    clearRecords();

    // The expected warnings are collected in the order the events are triggered, so the final
    // comparison checks their order as well as their text.
    const std::set<Event> handled = handledIn(target);
    Names expected;
    for (const auto& [event, source] : sources()) {
        if (handled.count(event) != 0) {
            continue;
        }
        source();
        // Settling after each event, not once after the loop, ties a wrong state change to the
        // event that caused it; the failure text names that event.
        settle();
        EXPECT_EQ(state(), target) << ISessionController::toString(event);
        expected.push_back(std::string("drop event '") + ISessionController::toString(event) + "' in '" +
                           ISessionController::toString(target) + "'");
    }
    // A dropped event must have no effect beyond its warning, so nothing may have reached the
    // backend since the drive to the state was cleared.
    EXPECT_TRUE(connection->sent().empty()) << testing::PrintToString(sentNames());
    Names drops;
    for (const auto& warning : logged(Level::Warning)) {
        if (warning.rfind("drop event", 0) == 0) {
            drops.push_back(warning);
        }
    }
    // Those of the drive to the state come first.
    ASSERT_GE(drops.size(), expected.size());
    // Compares the tail of the log, as many lines as there are expected drops. The assertion above
    // keeps the start of that range inside the vector.
    EXPECT_EQ(Names(drops.end() - static_cast<std::ptrdiff_t>(expected.size()), drops.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryState, DroppedEventsTest,
                         testing::Values(State::Init, State::Connecting, State::Connected, State::PickedUp,
                                         State::Halted, State::Disconnecting, State::Done),
                         [](const testing::TestParamInfo<State>& info) {
                             // The state's name becomes part of the test's name. GoogleTest
                             // accepts letters, digits and underscores there and needs the names
                             // to be unique.
                             return std::string(ISessionController::toString(info.param));
                         });

// The backend's silence is measured from its last heartbeat to a run of the
// heartbeat task, every 3 s after the acceptance.
TEST_F(SessionControllerTest, HeartbeatsEveryThreeSecondsAndARestartOnlyAfterTwentySecondsOfSilence) {
    struct Case {
        milliseconds lastHeartbeat;  // after the acceptance
        milliseconds restartAt;
    };
    // Times count from the acceptance. With a heartbeat at 1000 ms the run at 21000 ms sees 20000
    // ms of silence, exactly the limit, and restarts. With 1001 ms the same run sees 19999 ms and
    // lets it pass, so the restart waits for the next run at 24000 ms.
    for (const Case& test : {Case{milliseconds(1000), milliseconds(21000)},
                             Case{milliseconds(1001), milliseconds(24000)}}) {
        SCOPED_TRACE(test.lastHeartbeat.count());
        create();
        connect();
        pickUp();
        connection->reportMessage(accepted());
        advance(milliseconds(1));  // the acceptance runs: time 0
        clearRecords();

        // Stops one millisecond early, because the queued report needs one more advance to be
        // handled. The boundary cases depend on that exact time.
        advance(test.lastHeartbeat - milliseconds(1));
        connection->reportMessage(heartbeat());
        advance(milliseconds(1));  // handled at exactly lastHeartbeat

        // Brings the clock to one millisecond before the expected restart: 1000 + 19999 = 20999 in
        // the first case, 1001 + 22998 = 23999 in the second.
        advance(test.restartAt - test.lastHeartbeat - milliseconds(1));
        EXPECT_EQ(count(journal(), "requestRestart()"), 0U) << "silent for a millisecond less";
        // The run at restartAt (beside an input-fail run), then its events.
        advance(milliseconds(5));
        EXPECT_EQ(count(journal(), "requestRestart()"), 1U);
        // Dividing the durations gives a plain count: 21000 ms by 3 s is 7, and 24000 ms is 8. The
        // run that finds the silence therefore still sends its own heartbeat.
        EXPECT_EQ(count(sentNames(), "Heartbeat"), static_cast<std::size_t>(test.restartAt / seconds(3)));

        // Nine seconds would hold three more runs. Both counts stay as they were, so the heartbeat
        // task has stopped along with the check.
        advance(seconds(9));
        EXPECT_EQ(count(journal(), "requestRestart()"), 1U) << "checking waits for the next acceptance";
        EXPECT_EQ(count(sentNames(), "Heartbeat"), static_cast<std::size_t>(test.restartAt / seconds(3)));
        EXPECT_EQ(state(), State::PickedUp) << "only the connection's drop changes the state";
        controller.reset();
    }
    // One warning per case; the log spans both controllers.
    EXPECT_EQ(count(logged(Level::Warning), "heartbeat timeout"), 2U);
}

TEST_F(SessionControllerTest, ADropReconnectsAnnouncesAgainAndRestartsTheChecksOnce) {
    create();
    connect();
    pickUp();
    connection->reportMessage(accepted());
    settle();
    // Four seconds hold one heartbeat, at 3 s, and two input-fail checks, at 2 s and 4 s. Both
    // timers are thus known to be running before the drop.
    advance(seconds(4));
    ASSERT_EQ(count(sentNames(), "Heartbeat"), 1U);
    ASSERT_EQ(remoteControl->messages.size(), 2U);
    clearRecords();

    // The true lets the controller reconnect: it goes back to Connecting and tells the client
    // connecting(true), where a first start says connecting(false).
    connection->reportDisconnected(true);
    settle();
    EXPECT_EQ(state(), State::Connecting);
    EXPECT_EQ(client.calls, Names{"connecting(true)"});

    // Back within a second, while the old timers are still waiting.
    connection->reportConnected();
    settle();
    EXPECT_EQ(state(), State::Connected);
    EXPECT_EQ(sentNames(), Names{"ConnectToSession"});
    connection->reportMessage(accepted());
    settle();
    clearRecords();

    // The new acceptance gives heartbeats at 3, 6, 9 and 12 s and input-fail checks at 2, 4, 6, 8,
    // 10 and 12 s. A timer left over from before the drop would add to these counts.
    advance(seconds(12));
    EXPECT_EQ(count(sentNames(), "Heartbeat"), 4U) << "one heartbeat every 3 s, not two";
    EXPECT_EQ(remoteControl->messages.size(), 6U) << "one input-fail check every 2 s, not two";
    EXPECT_EQ(remoteControl->messages.front(),
              interprocess::IpcMessage::ToString(ipcmessages::InputFailStateRequest{}));
}

TEST_F(SessionControllerTest, ADropWithoutReconnectEndsTheSessionAndTheChecks) {
    create();
    connect();
    connection->reportMessage(accepted());
    settle();
    clearRecords();

    // With false the session goes straight to Done, without passing through Connecting again or
    // waiting in Disconnecting.
    connection->reportDisconnected(false);
    settle();
    EXPECT_EQ(state(), State::Done);
    EXPECT_EQ(client.calls, Names{"done(None)"});
    // Long enough for three heartbeats and five input-fail checks, had the timers started by the
    // acceptance outlived the session.
    advance(seconds(10));
    EXPECT_TRUE(connection->sent().empty());
    EXPECT_TRUE(remoteControl->messages.empty());
    EXPECT_EQ(logged(Level::Error), Names{"unable to connect to websocket"});
}

TEST_F(SessionControllerTest, NoInputFailChecksInServiceMode) {
    params.serviceMode = true;
    create();
    connect();
    connection->reportMessage(accepted());
    settle();
    // Seven seconds would hold input-fail checks at 2, 4 and 6 s, of which none may appear, while
    // the heartbeats at 3 and 6 s go on as usual.
    advance(seconds(7));
    EXPECT_TRUE(remoteControl->messages.empty());
    EXPECT_EQ(count(sentNames(), "Heartbeat"), 2U);
    const Names infos = logged(Level::Info);
    EXPECT_EQ(count(infos, "Running in service mode, no need for inputfail checking"), 1U);
}

// The remote-control state is a stack of reasons; the top one is reported
// after every change, even one that removed nothing.
TEST_F(SessionControllerTest, TheRemoteControlStateReportsTheTopOfItsStack) {
    create();
    connect();
    pickUp();
    ISessionController& c = *controller;
    // An even key adds a reason and the odd key after it takes that reason away: 0 and 1 for input
    // failure, 2 and 3 for the file browser, 4 and 5 for the customer's control. "3 forced" is the
    // second way to remove the file browser's reason.
    const std::map<std::string, std::function<void()>> changes = {
        {"0", [&c] { c.requestSendInputFail(true); }},
        {"1", [&c] { c.requestSendInputFail(false); }},
        {"2", [&c] { c.onFileBrowserPermissionRequest(); }},
        {"3", [&c] { c.onFileBrowserPermissionResponse(false); }},
        {"3 forced", [&c] { c.resetRcPause(); }},
        {"4", [&c] { c.onCustomerControllingAction(true); }},
        {"5", [&c] { c.onCustomerControllingAction(false); }},
    };
    struct Case {
        std::vector<std::string> changes;
        Names reported;
    };
    // In the reports 1 stands for input failure, 2 for the file browser, 3 for the customer's
    // control and 0 for an empty stack. The first case stacks 1, 2, 1, and removing an input
    // failure uncovers 2. The fourth stacks 3, 2 and then removes the 3 from underneath, so the
    // top stays 2 and is reported again. The last removes from an empty stack: 0 is reported, and
    // the answer is still sent.
    const std::vector<Case> cases = {
        {{"0", "2", "0", "1"}, {"RcStateChangeEvent(1)", "RcStateChangeEvent(2)", "RcStateChangeEvent(1)",
                                "RcStateChangeEvent(2)"}},
        {{"2", "0", "2", "3 forced"}, {"RcStateChangeEvent(2)", "RcStateChangeEvent(1)", "RcStateChangeEvent(2)",
                                       "RcStateChangeEvent(1)"}},
        {{"5"}, {"RcStateChangeEvent(0)"}},
        {{"4", "2", "5"}, {"RcStateChangeEvent(3)", "RcStateChangeEvent(2)", "RcStateChangeEvent(2)"}},
        {{"3"}, {"RcStateChangeEvent(0)", "PermissionResponse"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.changes));
        // Each case starts from an empty stack.
        c.resetRcPause();
        // Released twice because a case adds the input failure up to twice, and the first case
        // leaves one behind.
        c.requestSendInputFail(false);
        c.requestSendInputFail(false);
        c.onCustomerControllingAction(false);
        settle();
        clearRecords();
        for (const auto& change : test.changes) {
            // at() throws on an unknown key, so a mistyped step fails the test instead of being
            // skipped.
            changes.at(change)();
        }
        settle();
        Names reported;
        for (const auto& name : sentNames()) {
            // Keeps just the state reports and the answer, so other messages do not disturb the
            // comparison, while the order between these two kinds is still checked.
            if (name.rfind("RcStateChangeEvent", 0) == 0 || name == "PermissionResponse") {
                reported.push_back(name);
            }
        }
        EXPECT_EQ(reported, test.reported);
    }
}

TEST_F(SessionControllerTest, TheFileBrowserQuestionPausesAndTheAnswerResumesRemoteControl) {
    create();
    connect();
    pickUp();
    controller->onFileBrowserPermissionRequest();
    settle();
    EXPECT_EQ(client.calls, (Names{"fileBrowserPermission", "pauseRc"}));
    clearRecords();

    // The argument means declined, not granted: true must produce the Declined answer below.
    // Remote control resumes even though the customer refused.
    controller->onFileBrowserPermissionResponse(true);
    settle();
    EXPECT_EQ(client.calls, Names{"resumeRc"});
    // The state report comes first, since the answer also takes the file browser's reason off the
    // stack; the answer itself is the second message.
    ASSERT_EQ(connection->sent().size(), 2U);
    EXPECT_EQ(connection->sent()[1], composer::ComposeFileBrowserPermissionResponse(
                                         ISessionController::FileBrowserPermission::Declined));
}

TEST_F(SessionControllerTest, ProxyCredentialsHaltTheConnectionUntilTheUserAnswers) {
    create();
    controller->startSession();
    settle();
    // The question to the user interface goes out directly, before any queued event runs; the
    // change to Halted needs settle(). The id "sessionConnect" in the question is what a valid
    // answer has to repeat.
    connection->requestProxyCredentials("proxy.local:3128");
    ASSERT_EQ(ipc.sent.size(), 1U) << "the user interface is asked at once";
    EXPECT_EQ(ipc.sent[0].role, helper::ApplicationType::AttendedUi);
    EXPECT_EQ(ipc.sent[0].payload, interprocess::IpcMessage::ToString(
                                       ipcmessages::ProxyPasswordRequest{"proxy.local:3128", "sessionConnect"}));
    settle();
    EXPECT_EQ(state(), State::Halted);
    clearRecords();

    // Answers for someone else, or from another process, are not ours.
    const auto answer = [](const std::string& from, const std::wstring& user, const std::wstring& password) {
        return interprocess::IpcMessage::ToString(ipcmessages::ProxyPasswordResponse{from, user, password, false});
    };
    // Three answers to ignore: one with another requester's id, one with the right id from the
    // wrong process, and one that does not parse. The credentials are good in the first two, so
    // what they are refused for is the id and the sender.
    ipc.receive(helper::ApplicationType::AttendedUi, answer("daemon", L"anna", L"secret"));
    ipc.receive(helper::ApplicationType::Unattended, answer("sessionConnect", L"anna", L"secret"));
    ipc.receive(helper::ApplicationType::AttendedUi, "not a message");
    settle();
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(state(), State::Halted);

    ipc.receive(helper::ApplicationType::AttendedUi, answer("sessionConnect", L"anna", L"secret"));
    settle();
    // The order matters: the credentials must be in place before the restart, so that the new
    // attempt can use them. The state is Connecting again, not Connected, until the connection
    // reports.
    EXPECT_EQ(journal(), (Names{"setProxyUserPass(anna, secret)", "requestRestart()"}));
    EXPECT_EQ(state(), State::Connecting);
}

TEST_F(SessionControllerTest, AnEmptyProxyAnswerEndsTheSessionWithoutAFinalMessage) {
    create();
    controller->startSession();
    settle();
    connection->requestProxyCredentials("proxy.local:3128");
    settle();
    clearRecords();

    // The user name is filled in and just the password is empty, which is already enough to count
    // as cancelled.
    ipc.receive(helper::ApplicationType::AttendedUi,
                interprocess::IpcMessage::ToString(
                    ipcmessages::ProxyPasswordResponse{"sessionConnect", L"anna", L"", false}));
    settle();
    EXPECT_EQ(journal(), (Names{"setProxyUserPass(anna, )", "requestStop()"}));
    EXPECT_EQ(state(), State::Disconnecting);
    EXPECT_TRUE(connection->sent().empty());
    // True although nothing was sent: here it tells that no final message is outstanding, not that
    // one reached the backend.
    EXPECT_TRUE(controller->isMessageSentToBackend());
    EXPECT_EQ(client.calls, Names{"disconnecting(CustomerCancelledProxyAuthentication)"});
}

TEST_F(SessionControllerTest, AFatalErrorIsReportedAndEndsTheSessionOnlyWhenItAsksForARestart) {
    using Action = ipcmessages::FatalError::RequiredAction;
    // Both actions must report the failure to the backend and to the metrics; they differ in what
    // follows. Restart adds a second metric and begins the disconnect, while Nothing leaves the
    // session picked up.
    for (const Action action : {Action::Nothing, Action::Restart}) {
        create();
        connect();
        pickUp();
        controller->onFatalErrorOccured(
            {ipcmessages::FatalError::Type::DataChannelConnectionLost, ipcmessages::FatalError::Component::RemoteControl,
             action, "data channel lost"});
        settle();
        ASSERT_FALSE(connection->sent().empty());
        // The failure is the first message on record, so the announcement made by connect() is no
        // longer there: the counts in this test cover what came after pickUp().
        EXPECT_EQ(connection->sent()[0], composer::ComposeComponentFailureMessage(4, "data channel lost"));
        ASSERT_EQ(metrics->records.size(), action == Action::Restart ? 2U : 1U);
        EXPECT_EQ(metrics->records[0],
                  common::metrics::Record(common::metrics::Tag::Health::FatalErrorPickedUp,
                                          {{"message", std::string("data channel lost")}}));
        if (action == Action::Nothing) {
            EXPECT_EQ(state(), State::PickedUp);
            EXPECT_EQ(connection->sent().size(), 1U);
        } else {
            EXPECT_EQ(state(), State::Disconnecting);
            EXPECT_EQ(client.calls, Names{"disconnecting(RcFailed)"});
            EXPECT_EQ(connection->sent().size(), 1U) << "a failed remote control sends no final message";
        }
        controller.reset();
    }

    // A failure the protocol has no value for is not sent as an empty
    // message.
    create();
    connect();
    pickUp();
    // The cast makes a type that has no counterpart in the protocol. The error must then be kept
    // from the backend, and with Action::Nothing the session goes on.
    controller->onFatalErrorOccured({static_cast<ipcmessages::FatalError::Type>(9),
                                     ipcmessages::FatalError::Component::RemoteControl, Action::Nothing, "?"});
    settle();
    EXPECT_TRUE(connection->sent().empty());
    EXPECT_EQ(state(), State::PickedUp);
}

TEST_F(SessionControllerTest, TheCustomersScreenSharingPauseAndResumeReachTheBackend) {
    using ShareState = ipcmessages::ScreenShare::State;
    create();
    connect();
    pickUp();

    // An ended share is neither sent nor passed to the client, in contrast to the pause and the
    // resume below.
    controller->onCustomerScreenShareStateChanged({ShareState::CustomerEnded});
    settle();
    EXPECT_TRUE(connection->sent().empty());
    EXPECT_TRUE(client.calls.empty());

    controller->onCustomerScreenShareStateChanged({ShareState::CustomerPaused});
    controller->onCustomerScreenShareStateChanged({ShareState::CustomerResumed});
    settle();
    EXPECT_EQ(sentNames(), (Names{"CustomerScreenShareCommand(pause)", "CustomerScreenShareCommand(resume)"}));
    EXPECT_EQ(client.calls, (Names{"screenShare(CustomerPaused)", "screenShare(CustomerResumed)"}));

    // Only a choice the backend did not get is kept, and sent at the next
    // pickup.
    connection->completeSends(true);
    EXPECT_FALSE(params.customerPausedScreenShare);
    controller->onCustomerScreenShareStateChanged({ShareState::CustomerPaused});
    settle();
    // The failed send of the pause sets the flag in params, which outlasts the event and is read
    // at the next pickup.
    connection->completeSends(false);
    EXPECT_TRUE(params.customerPausedScreenShare);

    clearRecords();
    // Hold and return make a new pickup without a new connection, and the pause that failed before
    // is sent once more.
    connection->reportMessage(putOnHold());
    connection->reportMessage(returnedFromHold());
    settle();
    EXPECT_EQ(sentNames(), Names{"CustomerScreenShareCommand(pause)"});
}

TEST_F(SessionControllerTest, EachRequestOfAPickedUpSessionSendsItsMessage) {
    create();
    connect();
    pickUp();
    ISessionController& c = *controller;
    common::FileTransferInfo transfer;
    transfer.guid = "guid-7";
    transfer.name = "notes.txt";
    transfer.size = 4096;
    // Pairs a request with the complete message it must produce, so a wrong session id or a
    // swapped argument fails as well as a wrong kind. Wide strings such as L"anna" must arrive as
    // narrow ones.
    const std::vector<std::pair<std::function<void()>, composer::Message>> cases = {
        {[&c] { c.requestSendMediaMessage("answer"); }, composer::ComposeMediaMessage("S-1", "answer")},
        {[&c] { c.requestSendChatMessage("hello"); }, composer::ComposeSendChatMessage("S-1", "hello")},
        {[&c] { c.onClipboardTextChanged("copied"); }, composer::ComposeClipboardChanged("copied")},
        {[&c] { c.requestSendAutologonEvent(ISessionController::AutologonEvent::Disabled); },
         composer::ComposeAutologonEventMessage(ISessionController::AutologonEvent::Disabled)},
        {[&c] { c.requestSendResetMediaConnection(); }, composer::ComposeResetMediaConnection()},
        {[&c] { c.requestSendQlnV4AutoLoginAvailable(L"anna", L"home"); },
         composer::ComposeQlnV4AutoLoginAvailableMessage("anna", "home")},
        {[&c] { c.requestSendQlnV4AutoLoginUnavailable(); }, composer::ComposeQlnV4AutoLoginUnavailableMessage()},
        {[&c, transfer] { c.requestSendFileTransferGuid(transfer); },
         composer::ComposeUploadStartedMessage("S-1", "guid-7", "notes.txt", 4096, true)},
        {[&c] { c.onFileSendCancelled("guid-7"); }, composer::ComposeCancelledMessage("S-1", "guid-7")},
        {[&c] { c.onLoggerProcessErrorOccured("upload failed"); },
         composer::ComposeComponentFailureMessage(2, "upload failed")},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Clearing before each request makes the size check mean one message per request. That
        // check also guards the sentNames()[0] used in the failure text.
        clearRecords();
        cases[index].first();
        settle();
        ASSERT_EQ(connection->sent().size(), 1U) << index;
        EXPECT_EQ(connection->sent()[0], cases[index].second) << index << ": " << sentNames()[0];
    }
}

// Media texts carry the connection's ICE credentials: the trace shows each
// one's kind and size, never its content, while the backend gets it whole.
TEST_F(SessionControllerTest, TheMediaTraceHoldsNoIceCredentials) {
    create();
    connect();
    pickUp();
    // In a raw string \r\n stays as four characters, which is the escape JSON needs inside a
    // value. The offer is 74 bytes long, so its trace line must read 'offer, 74 bytes ***'.
    const std::string offer = R"({"type":"offer","sdp":"a=ice-ufrag:OfferUfrag\r\na=ice-pwd:OfferPassword"})";
    const std::string answer = R"({"type":"answer","sdp":"a=ice-ufrag:AnswerUfrag\r\na=ice-pwd:AnswerPassword"})";
    connection->reportMessage(mediaMessage(offer));
    controller->requestSendMediaMessage(answer);
    settle();
    ASSERT_EQ(connection->sent().size(), 1U);
    EXPECT_EQ(connection->sent()[0], composer::ComposeMediaMessage("S-1", answer));
    const auto traced = logged(Level::Trace);
    const auto has = [&](const std::string& line) {
        return std::find(traced.begin(), traced.end(), line) != traced.end();
    };
    EXPECT_TRUE(has("receive media message: 'offer, " + std::to_string(offer.size()) + " bytes ***'"));
    EXPECT_TRUE(has("send media message: 'answer, " + std::to_string(answer.size()) + " bytes ***'"));
    // Searches the records of every level, not just the trace, so a credential in a warning or an
    // error would fail the test too.
    for (const auto& record : capture.sink().records()) {
        for (const char* secret : {"OfferUfrag", "OfferPassword", "AnswerUfrag", "AnswerPassword"}) {
            EXPECT_EQ(record._message.find(secret), std::string::npos) << record._message;
        }
    }
}

TEST_F(SessionControllerTest, TechniciansRequestsReachTheClientsAndTheRemoteControlComponent) {
    // The delegate lives on the test's stack while the controller belongs to the fixture and lasts
    // longer. The pointer must therefore be taken back before the test ends, as the last line
    // does.
    struct PermissionsDelegate final : quillon::service::ISessionControllerDelegate {
        void onPermissionsGranted() override { ++granted; }
        int granted = 0;
    } delegate;
    create();
    controller->setDelegate(&delegate);
    connect();
    pickUp();

    connection->reportMessage(mediaMessage("offer"));
    controller->requestForcePasteEvent();
    controller->onPermissionsGranted();
    controller->requestReconnect();
    settle();
    EXPECT_EQ(client.calls, Names{"media(offer)"});
    EXPECT_EQ(remoteControl->messages,
              Names{interprocess::IpcMessage::ToString(ipcmessages::ForcePasteRequest{})});
    EXPECT_EQ(delegate.granted, 1);
    EXPECT_EQ(journal(), Names{"requestRestart()"});
    EXPECT_EQ(state(), State::PickedUp) << "a reconnect changes the state only when the connection drops";

    // A component that is gone is skipped.
    remoteControl.reset();
    controller->requestForcePasteEvent();
    settle();
    controller->setDelegate(nullptr);
}

// stop() runs every queued event and returns, even while the heartbeat and
// input-fail tasks of a live session keep re-arming themselves.
TEST_F(SessionControllerTest, StopInALiveSessionRunsWhatIsQueuedAndReturns) {
    create();
    connect();
    pickUp();
    connection->reportMessage(accepted());
    settle();
    controller->requestSendChatMessage("last words");
    // Queued too: an acceptance must not start the checks again meanwhile.
    connection->reportMessage(accepted());
    // Two clocks bound stop(): the manual one shows how far the flush moved the scheduler's time,
    // while the watchdog covers a stop() that does not return at all.
    const auto before = scheduler->manualClock().now();
    {
        const testsupport::Watchdog watchdog(seconds(20), "stop() in a live session");
        EXPECT_TRUE(controller->stop());
    }
    EXPECT_LE(scheduler->manualClock().now() - before, quillon::service::SessionController::kStopFlushLimit);
    EXPECT_EQ(count(sentNames(), "SendChatMessage"), 1U) << "queued events run before stop() returns";
    EXPECT_EQ(count(journal(), "stop()"), 1U);
    // The second call returns false, so a caller can tell that the controller had already been
    // stopped.
    EXPECT_FALSE(controller->stop());

    clearRecords();
    // Ten seconds would hold three heartbeats and five input-fail checks if the acceptance queued
    // just before stop() had armed them again.
    advance(seconds(10));
    EXPECT_TRUE(connection->sent().empty()) << "no heartbeat after stop()";
    EXPECT_TRUE(remoteControl->messages.empty());
    // A request after stop() must not even produce a drop warning, unlike a request in a state
    // that does not handle it.
    controller->requestSendChatMessage("after the stop");
    advance(seconds(1));
    const Names warnings = logged(Level::Warning);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& line) { return line.rfind("drop event", 0) == 0; }),
              0)
        << "the machine reports nothing after stop()";
}


// Between stop() and the end of the controller, its clients may still ask
// for things; what they queued runs as the controller goes, and may queue
// more.
TEST_F(SessionControllerTest, RequestsMadeAfterStopRunAsTheControllerGoes) {
    create();
    connect();
    pickUp();
    ASSERT_TRUE(controller->stop());
    // There is deliberately no settle() after these two requests: they must still be queued when
    // the controller is destroyed.
    controller->requestSendSystemMessageToUi(common::SystemMessageType{0}, common::SystemMessage{5}, "ev-rec", 5, {});
    controller->requestSendChatMessageToUi("still there?", "ev-chat", 6, ISessionController::MessageSource::Technician,
                                           false);
    // Taken before the reset because the raw connection pointer must not be used once the
    // controller is gone; this handle keeps the journal readable afterwards.
    const auto requests = connection->journal();
    // The client leaves first, so the requests that run during destruction no longer find it
    // subscribed.
    controller->unsubscribe(&client);
    controller.reset();
    // The recording connection notes its own end, so one entry shows that it was destroyed exactly
    // once, even with requests still running as the controller went.
    EXPECT_EQ(count(*requests, "destroyed"), 1U);
}

}  // namespace
}  // namespace sessiontest
