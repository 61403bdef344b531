// What the session keeps and sends for the attended user interface, and
// what it takes from it.
#include "BackendPeer.h"
#include "SessionControllerFixture.h"

#include "service/session/protocol/MessageComposer.h"

#include "common/metrics/Tag.h"
#include "interprocess/IpcMessage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sessiontest {
namespace {

using Names = std::vector<std::string>;
using Source = ISessionController::MessageSource;
namespace composer = quillon::service::messagecomposer;
namespace ipcmessages = interprocess::ipcmessages;
namespace p = sessiontest::peer;

// A message to the user interface as a short text: "chat(c-1 Ben: Hi)",
// "chat(c-2 own: Thanks)", "notice(r-1 0/5)", "notice(ra-1 1/4 Ben)".
std::string describeUi(const std::string& payload) {
    const auto envelope = interprocess::IpcMessage::FromString(payload);
    if (!envelope) {
        return "unreadable";
    }
    if (const auto* chat = std::get_if<ipcmessages::ChatMessage>(&envelope->message)) {
        return "chat(" + chat->messageId + " " + (chat->ownMessage ? "own" : chat->sender) + ": " +
               chat->message.value + ")";
    }
    if (const auto* notice = std::get_if<ipcmessages::SystemMessage>(&envelope->message)) {
        std::string text = "notice(" + notice->messageId + " " + std::to_string(static_cast<int>(notice->type)) + "/" +
                           std::to_string(static_cast<int>(notice->message));
        for (const auto& arg : notice->args) {
            text += " " + arg;
        }
        return text + ")";
    }
    return "other";
}

class SessionUiRelaysTest : public SessionControllerTest {
protected:
    Names uiMessages() const {
        Names names;
        for (const auto& sent : ipc.sent) {
            names.push_back(describeUi(sent.payload));
        }
        return names;
    }
};

// A line the backend delivers again after a rejoin is shown once; the
// technician's lines also reach the clients, the diagnostics among them.
TEST_F(SessionUiRelaysTest, AChatLineReachesTheUserInterfaceOncePerEventId) {
    const auto buffers = p::encode({
        p::liveEvent(p::chatEvent("c-1", 10, 1, "Hi, Ben here")),
        p::accepted({p::pickedUpEvent("ev-pick", 1, "Ben"), p::chatEvent("c-1", 10, 1, "Hi, Ben here"),
                     p::chatEvent("c-2", 11, 0, "Thanks"), p::chatEvent("c-3", 12, 1, "/diag version")}),
        p::liveEvent(p::chatEvent("c-4", 13, 2, "from the console")),
    });
    create();
    connect();
    accept();
    pickUp();
    connection->reportMessage(buffers[0]);
    settle();
    EXPECT_EQ(uiMessages(), Names{"chat(c-1 Ben: Hi, Ben here)"});
    EXPECT_EQ(client.calls, Names{"chat(Hi, Ben here)"});
    clearRecords();

    connection->reportMessage(buffers[1]);
    settle();
    EXPECT_EQ(uiMessages(), (Names{"chat(c-2 own: Thanks)", "chat(c-3 Ben: /diag version)"}));
    EXPECT_EQ(client.calls, (Names{"accepted", "chat(/diag version, history)"}));
    clearRecords();

    // Another source shows the technician's name but is not a technician's
    // line for the clients.
    connection->reportMessage(buffers[2]);
    settle();
    EXPECT_EQ(uiMessages(), Names{"chat(c-4 Ben: from the console)"});
    EXPECT_TRUE(client.calls.empty());
    ASSERT_EQ(sentToUi<ipcmessages::ChatMessage>().size(), 1U);
    EXPECT_FALSE(sentToUi<ipcmessages::ChatMessage>()[0].ownMessage);
}

TEST_F(SessionUiRelaysTest, ALineBeforeAnyPickupHasNoSender) {
    create();
    connect();
    controller->requestSendChatMessageToUi("hello?", "c-0", 1, Source::Technician, false);
    settle();
    const auto lines = sentToUi<ipcmessages::ChatMessage>();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].sender, "");
    EXPECT_FALSE(lines[0].ownMessage);
}

TEST_F(SessionUiRelaysTest, ASystemMessageIsKeptOnceButShownEachTimeItComes) {
    const auto buffers = p::encode({p::liveEvent(p::recordingEvent("r-1", 5, true))});
    create();
    connect();
    connection->reportMessage(buffers[0]);
    connection->reportMessage(buffers[0]);
    settle();
    EXPECT_EQ(uiMessages(), (Names{"notice(r-1 0/5)", "notice(r-1 0/5)"}));
    clearRecords();
    controller->requestSendChatHistoryToUi();
    settle();
    EXPECT_EQ(uiMessages(), Names{"notice(r-1 0/5)"});
}

// Every entry comes back, oldest first; of entries with the same time the
// system messages come first, each history in its own order.
TEST_F(SessionUiRelaysTest, TheHistoryReplaysEveryEntryInTimeOrder) {
    namespace sm = common;
    create();
    connect();
    pickUp();
    controller->requestSendSystemMessageToUi(sm::SystemMessageType{0}, sm::SystemMessage{5}, "s-1", 10, {});
    controller->requestSendChatMessageToUi("first", "c-1", 10, Source::Technician, false);
    controller->requestSendChatMessageToUi("earlier", "c-0", 5, Source::Customer, false);
    controller->requestSendSystemMessageToUi(sm::SystemMessageType{0}, sm::SystemMessage{6}, "s-2", 10, {});
    controller->requestSendChatMessageToUi("second", "c-2", 10, Source::Technician, false);
    settle();
    clearRecords();

    controller->requestSendChatHistoryToUi();
    settle();
    EXPECT_EQ(uiMessages(), (Names{"chat(c-0 own: earlier)", "notice(s-1 0/5)", "notice(s-2 0/6)",
                                   "chat(c-1 Ben: first)", "chat(c-2 Ben: second)"}));
    clearRecords();

    // The histories outlive a reconnection, but the replay is only for a
    // connected session.
    connection->reportDisconnected(true);
    settle();
    controller->requestSendChatHistoryToUi();
    settle();
    EXPECT_TRUE(ipc.sent.empty());
}

// The notices of a rejoin come from the missed events in the backend's
// order: a technician's name is known only from a pickup listed earlier.
TEST_F(SessionUiRelaysTest, MissedEventsRebuildTheNoticesInTheBackendsOrder) {
    const auto buffers = p::encode({p::accepted({
        p::remoteAccessSessionEvent("ra-1", 1, 3, 0),
        p::remoteAccessSessionEvent("ra-0", 1, 2, 0),
        p::pickedUpEvent("ev-pick", 2, "Dana"),
        p::remoteAccessSessionEvent("ra-2", 3, 1, 0, 1),
        p::remoteAccessSessionEvent("ra-3", 4, 4, 0),
        p::recordingEvent("r-1", 6, false),
    })});
    params.lastEventId = "ev-pick";
    create();
    connect();
    connection->reportMessage(buffers[0]);
    settle();
    // The replayed view start and recording come first, the rebuilt notices
    // after them; an end of remote access has none.
    EXPECT_EQ(uiMessages(), (Names{"notice(ra-2 1/3 Dana)", "notice(r-1 0/6)", "notice(ra-1 0/7 )",
                                   "notice(ra-2 1/3 Dana)", "notice(ra-3 0/8 Dana)", "notice(r-1 0/6)"}));
    EXPECT_EQ(state(), State::PickedUp);
    EXPECT_EQ(params.lastEventId, "r-1");
    // The view's type is remembered for the user's pause.
    clearRecords();
    controller->onCustomerScreenShareStateChanged({ipcmessages::ScreenShare::State::CustomerPaused});
    settle();
    EXPECT_EQ(connection->sent(),
              std::vector<Bytes>{composer::ComposeSendCustomerScreenShareCommand(
                  "S-1", ISessionController::CustomerScreenSharingCommand::Pause, composer::RemoteAccessType::ViewOnly)});
}

TEST_F(SessionUiRelaysTest, TheUsersChatLineGoesToTheBackendAtOnceAndOnlyFromTheUserInterface) {
    create();
    connect();
    ipcmessages::ChatMessage line;
    line.message = std::string("my printer is broken");
    ipc.receive(helper::ApplicationType::AttendedUi, interprocess::IpcMessage::ToString(line));
    EXPECT_EQ(connection->sent(),
              std::vector<Bytes>{composer::ComposeSendChatMessage("S-1", "my printer is broken")})
        << "in any state, without waiting for the queue";
    ipc.receive(helper::ApplicationType::Unattended, interprocess::IpcMessage::ToString(line));
    ipc.receive(helper::ApplicationType::AttendedUi, "not a message");
    settle();
    EXPECT_EQ(connection->sent().size(), 1U);

    // The line is shown when the backend echoes it.
    controller->requestSendChatHistoryToUi();
    settle();
    EXPECT_TRUE(ipc.sent.empty());
}

TEST_F(SessionUiRelaysTest, TheServiceStatusIsReportedWithItsMetricAndAnElevationRestartsTheService) {
    using tag = common::metrics::Tag::Health;
    struct Case {
        quillon::service::ServiceStatus status;
        const char* tag;  // empty: no record
        const char* reason;
    };
    const std::vector<Case> cases = {
        {quillon::service::CredentialsNeeded{0}, "", ""},
        {quillon::service::CredentialsNeeded{1}, tag::ServiceModeElevationWrongCredentials,
         "UsernameOrPasswordIncorrect"},
        {quillon::service::CredentialsNeeded{2}, tag::ServiceModeElevationWrongCredentials,
         "NotAdminCredentialsProvided"},
        {quillon::service::CredentialsNeeded{9}, tag::ServiceModeElevationWrongCredentials, "Unknown"},
        {quillon::service::WaitingForCustomerToAcceptUAC{}, "", ""},
        {quillon::service::ElevationFailed{0}, tag::ServiceModeElevationFailed, "UnknownErrorOccured"},
        {quillon::service::ElevationFailed{1}, tag::ServiceModeElevationFailed, "CustomerDeclinedUac"},
        {quillon::service::ElevationFailed{5}, tag::ServiceModeElevationFailed, "Unknown"},
        {quillon::service::AlreadyElevated{}, "", ""},
    };
    create();
    connect();
    pickUp();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        controller->requestSendServiceStatus(cases[index].status);
        settle();
        EXPECT_EQ(connection->sent(), std::vector<Bytes>{composer::ComposeServiceStatus(cases[index].status)});
        if (*cases[index].tag == '\0') {
            EXPECT_TRUE(metrics->records.empty());
        } else {
            ASSERT_EQ(metrics->records.size(), 1U);
            EXPECT_EQ(metrics->records[0].tag, cases[index].tag);
            EXPECT_EQ(metrics->records[0].values,
                      (std::map<std::string, common::metrics::Value>{{"reason", std::string(cases[index].reason)}}));
        }
        connection->completeSends(true);
        settle();
        EXPECT_EQ(state(), State::PickedUp);
        clearRecords();
    }

    // An elevation restarts the service elevated, told to the backend or not.
    controller->requestSendServiceStatus(quillon::service::ElevationStarted{});
    settle();
    EXPECT_EQ(state(), State::PickedUp) << "the stop waits for the send";
    connection->completeSends(false);
    settle();
    EXPECT_EQ(state(), State::Disconnecting);
    EXPECT_EQ(client.calls, Names{"disconnecting(RestartAsService)"});
}

}  // namespace
}  // namespace sessiontest
