// What the session controller does with the backend's messages, fed with
// buffers that the backend stand-in's side of the protocol builds.
#include "BackendPeer.h"
#include "SessionControllerFixture.h"

#include "service/session/protocol/MessageComposer.h"

#include "interprocess/IpcMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace sessiontest {
namespace {

using Level = common::ILogger::Level;
using Names = std::vector<std::string>;
using std::chrono::milliseconds;
namespace composer = quillon::service::messagecomposer;
namespace ipcmessages = interprocess::ipcmessages;
namespace p = sessiontest::peer;

// Builds on the controller, client, connection and stored parameters of SessionControllerTest. It
// adds a way to start over within one test and a filter for the captured log.
class BackendMessagesTest : public SessionControllerTest {
protected:
    // A new controller, connected and announced, with this LastEventId
    // stored; nothing recorded yet.
    void freshSession(const std::string& lastEventId) {
        // The first call in a test finds no controller. Later calls take the client off the old
        // one before destroying it.
        if (controller) {
            controller->unsubscribe(&client);
            controller.reset();
        }
        // The parameters go back to their defaults first, so a flag set by an earlier case, such
        // as agentScreenShare, does not carry over. The id has to be stored before create() to be
        // in place when the controller starts.
        params = FakeSessionParams();
        params.lastEventId = lastEventId;
        create();
        // There is no pickup here, so a case reaches PickedUp only through the events it replays.
        connect();
    }

    std::vector<std::string> linesStartingWith(Level level, const std::string& start) {
        std::vector<std::string> lines;
        for (const auto& line : logged(level)) {
            // With 0 as the start position rfind() can match only at the beginning of the line,
            // which makes it a prefix test.
            if (line.rfind(start, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

// Each case gives an acceptance to a new controller and compares the state, the client calls in
// order, the id kept for the next rejoin and the screen share flag.
TEST_F(BackendMessagesTest, MissedEventsOfARejoinAreReplayedByTimeFromTheLastEventHandled) {
    struct Case {
        const char* what;
        // The id that an earlier connection left behind. It decides from which point on remote
        // access events are replayed.
        std::string storedLastEventId;
        // A JSON request for the peer, not yet the bytes of the message.
        std::string message;
        State state;
        Names calls;
        // An empty list replaces "ev-old" by an empty id, whereas an acceptance without a list
        // leaves "ev-old" in place.
        std::string lastEventId;
        // True only in the last case: the stored id "A" is met in the list before the remote
        // access "B", so the start counts. The client still hears nothing but "accepted".
        bool agentScreenShare;
    };
    // Has the id "A" that the last case has stored, so the event after it counts as new.
    const std::string initiated = p::sessionEvent("A", 1, 1, p::table("Session.SessionEvents.Initiated"));
    // In the first case the times 5, 9 and 7 put the return before the hold, so the session ends
    // up on hold and the return adds no call. The id kept is "e-3", the last in the list, and not
    // "e-2", the latest by time. An end cuts the replay short: the pickup before it and the hold
    // and chat after it cause no calls, and its own id "e-2" is kept.
    const std::vector<Case> cases = {
        {"pickup, hold and return in time order: on hold", "",
         p::accepted({p::pickedUpEvent("e-1", 5, "Ben"), p::holdEvent("e-2", 9), p::returnedEvent("e-3", 7)}),
         State::Connected, {"accepted", "pickedUp", "hold"}, "e-3", false},
        {"only the last hold and the last return count", "",
         p::accepted({p::pickedUpEvent("e-1", 1, "Ben"), p::holdEvent("e-2", 2), p::returnedEvent("e-3", 3),
                      p::holdEvent("e-4", 4), p::returnedEvent("e-5", 5)}),
         State::PickedUp, {"accepted", "pickedUp", "hold", "pickedUp"}, "e-5", false},
        {"only the last clipboard toggle counts", "",
         p::accepted({p::clipboardSyncEvent("e-1", 1, true), p::clipboardSyncEvent("e-2", 2, false)}),
         State::Connected, {"accepted", "clipboardSync(false)"}, "e-2", false},
        {"an end is handled alone, at once", "e-0",
         p::accepted({p::pickedUpEvent("e-1", 1, "Ben"), p::endedEvent("e-2", 2, 1), p::holdEvent("e-3", 3),
                      p::chatEvent("e-4", 4, 1, "still there?")}),
         State::Disconnecting, {"accepted", "disconnecting(TechnicianClose)"}, "e-2", false},
        {"an end without its table is no end", "e-0",
         p::accepted({p::pickedUpEvent("e-1", 1, "Ben"),
                      p::table("Session.SessionEvents.SessionEventPayload", R"("id":"e-2","time":2,"event_type":4)"),
                      p::holdEvent("e-3", 3)}),
         State::Connected, {"accepted", "pickedUp", "hold"}, "e-3", false},
        {"an empty list stores the empty id", "ev-old", p::accepted({}), State::Connected, {"accepted"}, "", false},
        {"no list keeps the stored id", "ev-old",
         p::backendMessage(2, p::table("Channels.BackendToApplet.ConnectToSessionAccepted", R"("sessionId":"S-1")")),
         State::Connected, {"accepted"}, "ev-old", false},
        {"a remote access at the stored id is not replayed", "A", p::accepted({p::remoteAccessSessionEvent("A", 1, 1, 0)}),
         State::Connected, {"accepted"}, "A", false},
        {"a remote access before the stored id is reached is not replayed", "X",
         p::accepted({p::remoteAccessSessionEvent("B", 1, 1, 0)}), State::Connected, {"accepted"}, "B", false},
        {"a remote access after the stored id is replayed, silently", "A",
         p::accepted({initiated, p::remoteAccessSessionEvent("B", 2, 1, 0)}), State::Connected, {"accepted"}, "B",
         true},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        requests.push_back(c.message);
    }
    // One run of the peer encodes the requests together. Its answers keep their order, so
    // buffers[index] belongs to cases[index].
    const auto buffers = p::encode(requests);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        // A new controller is needed each time, because a case may leave the session Disconnecting
        // or change the stored parameters.
        freshSession(c.storedLastEventId);
        connection->reportMessage(buffers[index]);
        settle();
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(client.calls, c.calls);
        EXPECT_EQ(params.lastEventId, c.lastEventId);
        EXPECT_EQ(params.agentScreenShare, c.agentScreenShare);
    }
}

// One picked-up session serves the whole table, with the flags set by hand before each event.
TEST_F(BackendMessagesTest, RemoteAccessSetsTheScreenShareFlagsAndTellsTheClientsAndTheUserInterface) {
    struct Case {
        const char* what;
        // Numbered as in remoteAccessSessionEvent(): 1 started, 2 ended, 3 paused, 4 resumed. For
        // 3 and 4 the event has no initiator, so the role is unused.
        int kind;
        // 0 is the technician and 1 the Mac's user; 2 stands for neither, and such an event leaves
        // both flags as they were.
        int role;
        int remoteAccessType;
        bool agentBefore;
        bool customerPausedBefore;
        const char* logLine;      // empty: none
        const char* screenShare;  // empty: no client call
        bool agentAfter;
        bool customerPausedAfter;
        Names sent;
        std::vector<std::pair<int, int>> notices;  // type and message, each with the technician's name
    };
    // The expected answer to a start while the customer has paused. It is a pause command of the
    // view-only type, because the start in that case is view-only as well.
    const auto pauseViewOnly = composer::ComposeSendCustomerScreenShareCommand(
        "S-1", ISessionController::CustomerScreenSharingCommand::Pause, composer::RemoteAccessType::ViewOnly);
    // For a start the notice depends on the access type and not on who started: type 0 gives {1,
    // 4} and view only gives {1, 3}. Ends give no notice. A start by someone else still gives one,
    // though it causes no client call and no log line.
    const std::vector<Case> cases = {
        {"technician starts control", 1, 0, 0, false, false, "QuillonProtocol - Started - Tech!",
         "TechnicianStarted", true, false, {}, {{1, 4}}},
        {"user starts while the technician shares", 1, 1, 0, true, false,
         "QuillonProtocol - Started - Customer overrode to Technician! - Active", "TechnicianStarted", true, false, {},
         {{1, 4}}},
        {"user starts a view", 1, 1, 1, false, false, "QuillonProtocol - Started - Customer! - Active",
         "CustomerStarted", false, false, {}, {{1, 3}}},
        {"user starts while paused", 1, 1, 1, false, true,
         "QuillonProtocol - Started - Customer overrode to Paused! - Active", "CustomerPaused", false, true,
         {"CustomerScreenShareCommand(pause)"}, {{1, 3}}},
        {"someone else starts", 1, 2, 0, false, false, "", "", false, false, {}, {{1, 4}}},
        {"technician ends", 2, 0, 0, true, false, "QuillonProtocol - Ended - Technician!", "TechnicianEnded", false,
         false, {}, {}},
        {"user ends", 2, 1, 0, false, false, "QuillonProtocol - Ended - Customer!", "CustomerEnded", false, false, {},
         {}},
        {"someone else ends", 2, 2, 0, true, false, "", "", true, false, {}, {}},
        {"paused", 3, 0, 0, false, false, "QuillonProtocol - Paused! - Active", "", false, true, {}, {{0, 7}}},
        {"resumed", 4, 0, 0, false, true, "QuillonProtocol - Resumed!- Active", "", false, false, {}, {{0, 8}}},
    };
    std::vector<std::string> requests;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        // The index in the id ties each effect to its case: the start while paused is "ra-3", and
        // that id must turn up in the notice and in the stored parameters.
        requests.push_back(p::liveEvent(
            p::remoteAccessSessionEvent("ra-" + std::to_string(index), 100, c.kind, c.role, c.remoteAccessType)));
    }
    const auto buffers = p::encode(requests);
    create();
    connect();
    pickUp();
    // The log is compared once after the loop, across the cases, so clearRecords() must leave the
    // captured log lines alone.
    Names expectedLogLines;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        // Set on the live parameters after the controller was created, so a case does not depend
        // on what the previous one left.
        params.agentScreenShare = c.agentBefore;
        params.customerPausedScreenShare = c.customerPausedBefore;
        connection->reportMessage(buffers[index]);
        settle();
        EXPECT_EQ(client.calls, *c.screenShare != '\0' ? Names{std::string("screenShare(") + c.screenShare + ")"}
                                                       : Names{});
        EXPECT_EQ(params.agentScreenShare, c.agentAfter);
        EXPECT_EQ(params.customerPausedScreenShare, c.customerPausedAfter);
        EXPECT_EQ(sentNames(), c.sent);
        // Guards the index below, as most cases send nothing.
        if (!c.sent.empty()) {
            EXPECT_EQ(connection->sent()[0], pauseViewOnly) << "the view's own type goes back";
        }
        const auto notices = sentToUi<ipcmessages::SystemMessage>();
        // Asserted, because the loop indexes both lists by the same number.
        ASSERT_EQ(notices.size(), c.notices.size());
        for (std::size_t n = 0; n < notices.size(); ++n) {
            EXPECT_EQ(static_cast<int>(notices[n].type), c.notices[n].first);
            EXPECT_EQ(static_cast<int>(notices[n].message), c.notices[n].second);
            // The pause and resume events name nobody, so here "Ben" has to come from the session
            // and not from the event.
            EXPECT_EQ(notices[n].args, Names{"Ben"});
            EXPECT_EQ(notices[n].messageId, "ra-" + std::to_string(index));
            EXPECT_EQ(notices[n].time, 100);
        }
        // The id is kept even for an event without other effect, such as "ra-7", where someone
        // else ends.
        EXPECT_EQ(params.lastEventId, "ra-" + std::to_string(index));
        if (*c.logLine != '\0') {
            expectedLogLines.push_back(c.logLine);
        }
        // Empties the recorded calls and messages, so the next case sees only its own.
        clearRecords();
    }
    EXPECT_EQ(linesStartingWith(Level::Info, "QuillonProtocol"), expectedLogLines);
}

// Reboot, service mode, credentials, website, clipboard and stored
// credentials reach the clients while the message is handled, in any state.
TEST_F(BackendMessagesTest, TechniciansCommandsReachTheClientsAtOnce) {
    struct Case {
        std::string message;
        Names calls;
    };
    // A reboot request without fields reads as mode 0, the FlatBuffers default, and gives
    // "reboot(0)". Mode 2 and StartRemoteControl are expected to cause no call.
    const std::vector<Case> cases = {
        {p::backendMessage(6, p::table("Channels.BackendToApplet.RebootRequest")), {"reboot(0)"}},
        {p::backendMessage(6, p::table("Channels.BackendToApplet.RebootRequest", R"("mode":1)")), {"reboot(1)"}},
        {p::backendMessage(6, p::table("Channels.BackendToApplet.RebootRequest", R"("mode":2)")), {}},
        {p::backendMessage(7, p::customerCommand(3, p::table("Customer.CustomerCommands.ServiceModeRequest",
                                                             R"("userName":"admin","password":"pa55 word")"))),
         {"serviceMode(admin/pa55 word)"}},
        {p::backendMessage(7, p::customerCommand(4, p::table("Customer.CustomerCommands.UserCredentialRequest"))),
         {"userCredentials"}},
        {p::backendMessage(7, p::customerCommand(10, p::table("Customer.CustomerCommands.SetClipboardText",
                                                              R"("text":"paste me","forcePaste":true)"))),
         {"setClipboard(paste me, force)"}},
        {p::backendMessage(7, p::customerCommand(12, p::table("Customer.CustomerCommands.InjectQlnV4Credentials"))),
         {"injectQlnV4"}},
        {p::backendMessage(7, p::customerCommand(8, p::table("Customer.CustomerCommands.StartRemoteControl"))), {}},
        {p::backendMessage(8, p::table("Channels.BackendToApplet.OpenWebsite",
                                       R"("browser":"Safari","url":"https://example.org/help")")),
         {"website(Safari https://example.org/help)"}},
        {p::liveEvent(p::clipboardSyncEvent("e-1", 1, true)), {"clipboardSync(true)"}},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        requests.push_back(c.message);
    }
    const auto buffers = p::encode(requests);
    // The session is connected but not picked up, which is enough for these commands.
    create();
    connect();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].message);
        connection->reportMessage(buffers[index]);
        settle();
        EXPECT_EQ(client.calls, cases[index].calls);
        // The commands are passed on to the clients without an answer to the backend.
        EXPECT_TRUE(connection->sent().empty());
        clearRecords();
    }
    capture.stop();
    for (const auto& record : capture.sink().records()) {
        // Only the first part of "pa55 word" is searched for, so a line that cuts or escapes the
        // password at the blank is caught too.
        EXPECT_EQ(record._message.find("pa55"), std::string::npos) << "the administrator's password is never logged";
    }
}

TEST_F(BackendMessagesTest, ASecondInstallRequestBeforeTheAnswerIsIgnored) {
    const auto buffers = p::encode({
        p::backendMessage(7, p::customerCommand(5, p::table("Customer.CustomerCommands.UnattendedInstallRequest",
                                                            R"("downloadUrl":"https://dl.example/1","additionalCmdArgs":"-a 1")"))),
        p::backendMessage(7, p::customerCommand(5, p::table("Customer.CustomerCommands.UnattendedInstallRequest",
                                                            R"("downloadUrl":"https://dl.example/2","additionalCmdArgs":"-a 2")"))),
    });
    create();
    connect();
    pickUp();
    // Both requests arrive before the user has answered the first.
    connection->reportMessage(buffers[0]);
    connection->reportMessage(buffers[1]);
    settle();
    // The client is told once, and the user interface is asked once, although there were two
    // requests.
    EXPECT_EQ(client.calls, Names{"pauseRc"});
    EXPECT_EQ(sentToUi<ipcmessages::UnattendedPermissionRequest>().size(), 1U);
    // The answer is what starts the installation; up to here the request has only been held.
    controller->requestInstallUnattended(false);
    settle();
    ASSERT_EQ(installations.size(), 1U);
    // The held request is the first one, and the second has not overwritten its address or
    // arguments.
    EXPECT_EQ(installations[0].downloadUrl, "https://dl.example/1");
    EXPECT_EQ(installations[0].additionalCmdArgs, "-a 1");
}

// The backend's texts reach the log with their control characters shown, so
// a line end in them cannot start a log line of its own.
TEST_F(BackendMessagesTest, AnInstallRequestsTextsCannotForgeALogLine) {
    // In these raw strings \n and \r are JSON escapes of two characters each. The request
    // therefore stays on one line, as askPeer() needs, and the peer turns them into real control
    // characters.
    const auto buffers = p::encode({p::backendMessage(
        7, p::customerCommand(5, p::table("Customer.CustomerCommands.UnattendedInstallRequest",
                                          R"("downloadUrl":"https://dl.example/1\n[ Fatal ] forged",)"
                                          R"("additionalCmdArgs":"-a\r\n[ Fatal ] forged too")")))});
    create();
    connect();
    pickUp();
    connection->reportMessage(buffers[0]);
    settle();
    capture.stop();
    bool logged = false;
    for (const auto& record : capture.sink().records()) {
        EXPECT_EQ(record._message.find_first_of("\r\n"), std::string::npos) << record._message;
        // A line feed is shown as ^J: its code 10 plus 64 is 74, the letter J. Finding this text
        // proves that the address was logged, so the check above does not pass merely because
        // nothing was written.
        logged = logged || record._message.find("https://dl.example/1^J[ Fatal ] forged") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// A heartbeat and a rejection carry nothing; an acceptance without its
// table still starts the session's checks.
TEST_F(BackendMessagesTest, MessagesWhoseHandlingNeedsNoTableWorkWithoutIt) {
    // Written out by hand because backendMessage() always adds a payload. The types are 2 for an
    // acceptance, 1 for a heartbeat and 3 for a rejection.
    const auto buffers = p::encode({R"({"encode":{"@":"QuillonProtocol.Channels.BackendToApplet.Message","payload_type":2}})",
                                    R"({"encode":{"@":"QuillonProtocol.Channels.BackendToApplet.Message","payload_type":1}})",
                                    R"({"encode":{"@":"QuillonProtocol.Channels.BackendToApplet.Message","payload_type":3}})"});
    create();
    connect();
    connection->reportMessage(buffers[0]);
    settle();
    EXPECT_EQ(client.calls, Names{"accepted"});
    // The heartbeat at 18 s splits the 26 s into silences of 18 s and 8 s.
    advance(std::chrono::seconds(18));
    connection->reportMessage(buffers[1]);
    advance(std::chrono::seconds(8));
    const Names sent = sentNames();
    // Heartbeats going out show that the acceptance started the checks. The count is a lower
    // bound, so the test does not depend on their exact timing.
    EXPECT_GE(std::count(sent.begin(), sent.end(), "Heartbeat"), 8);
    const Names requests = journal();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "requestRestart()"), 0)
        << "the heartbeat 18 s in kept the connection";

    connection->reportMessage(buffers[2]);
    settle();
    // The rejection alone makes the user interface quit and ends the session.
    EXPECT_EQ(sentToUi<ipcmessages::QuitRequest>().size(), 1U);
    EXPECT_EQ(state(), State::Disconnecting);
}

// A session event whose handling reads its table has no effect without
// it: an end without its reason does not end the session as the user's
// close, a clipboard toggle without its flag does not turn the sync off.
TEST_F(BackendMessagesTest, SessionEventsWithoutTheTableTheirHandlingReadsHaveNoEffect) {
    // Names the event's type but leaves out its "event" field, so the type is known and the table
    // is null.
    const auto withoutTable = [](const char* id, int type) {
        return p::liveEvent(p::table("Session.SessionEvents.SessionEventPayload",
                                     std::string(R"("id":")") + id + R"(","time":3,"event_type":)" +
                                         std::to_string(type)));
    };
    // 4 and 13 are the types that endedEvent() and clipboardSyncEvent() use.
    const auto buffers = p::encode({withoutTable("e-end", 4), withoutTable("e-clip", 13)});
    create();
    connect();
    pickUp();
    for (const auto& buffer : buffers) {
        connection->reportMessage(buffer);
    }
    settle();
    // An end that was acted on would have left the session Disconnecting.
    EXPECT_EQ(state(), State::PickedUp);
    EXPECT_TRUE(client.calls.empty());
    EXPECT_TRUE(connection->sent().empty());
    // The second event's id has replaced the first one's, so only "e-clip" can be seen here.
    EXPECT_EQ(params.lastEventId, "e-clip") << "each event's id is still kept";
}

}  // namespace
}  // namespace sessiontest
