// The relay between the session and the attended user interface: what the
// user interface hears of the session, what the session hears of the user
// interface, and what the user interface's coming and going does.
#include "service/uirelay/UiController.h"

#include "common/logging/ILogger.h"
#include "common/metrics/Tag.h"
#include "interprocess/IpcMessage.h"

#include "support/RecordingIpcController.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/service/RecordingSessionController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace ipcmessages = interprocess::ipcmessages;
using Client = quillon::service::ISessionControllerClient;
using quillon::service::UiController;

// Counts how often the relay calls its delegate, so a call too many shows up as clearly as a
// missing one.
class CountingDelegate final : public quillon::service::IUiControllerDelegate {
public:
    void onDisplayChanged() override { ++calls; }
    int calls = 0;
};

class UiControllerTest : public ::testing::Test {
protected:
    // The body runs after all the members below are built, so both relay and delegate exist when
    // the pointer is handed over.
    UiControllerTest() { relay.setDelegate(&delegate); }

    // The texts sent to the user interface so far, taken.
    std::vector<std::string> sentToUi() {
        std::vector<std::string> texts;
        for (const auto& sent : ipc.sent) {
            // These checks do not stop the test: a message for another role, or a synchronous one,
            // fails it, but the text is still returned for comparison.
            EXPECT_EQ(sent.role, helper::ApplicationType::AttendedUi);
            EXPECT_FALSE(sent.synchronous);
            texts.push_back(sent.payload);
        }
        // Emptying the record makes each call return only what was sent since the previous one, so
        // the expected lists below do not accumulate.
        ipc.sent.clear();
        return texts;
    }
    template <typename Message>
    static std::string text(const Message& message) {
        return interprocess::IpcMessage::ToString(message);
    }
    static std::string state(ipcmessages::AttendedConnectionState::ConnectionState value) {
        return text(ipcmessages::AttendedConnectionState{value});
    }
    // Takes raw text instead of a message, so that a test can also send something that is no
    // message at all.
    void fromUi(const std::string& payload) { ipc.receive(helper::ApplicationType::AttendedUi, payload); }

    // The order of the members matters. relay comes last because it is given ipc, session, metrics
    // and a logger made while capture is already in place; being last, it is also destroyed first.
    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    testsupport::RecordingIpcController ipc;
    testsupport::RecordingSessionController session;
    // Held by a pointer of the fixture's own, which a test can reset to take the collector away;
    // the rest of the fixture stays usable.
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    CountingDelegate delegate;
    UiController relay{ipc, session, metrics, common::ILogger::create("UiController")};
};

// Walks one relay through a first connection, a loss with two attempts, a recovery and a second
// loss. Each step depends on the state the steps before it left behind, so they cannot be
// reordered.
TEST_F(UiControllerTest, ConnectionStateIsToldOncePerConnectionAndOncePerLoss) {
    using State = ipcmessages::AttendedConnectionState::ConnectionState;
    // The flag tells a first attempt (false) from an attempt after a loss (true); only the latter
    // is passed on.
    session.notify(&Client::onSessionControllerConnecting, false);
    EXPECT_TRUE(sentToUi().empty()) << "a first connection is no news";
    session.notify(&Client::onSessionControllerConnected, ipcmessages::ProxyInfo{});
    // The repeated notification is deliberate: with no loss in between, the second one must add
    // nothing to the single Connected expected below.
    session.notify(&Client::onSessionControllerConnected, ipcmessages::ProxyInfo{});
    EXPECT_EQ(sentToUi(), std::vector<std::string>{state(State::Connected)});
    EXPECT_TRUE(session.calls.empty()) << "no system message for a first connection";

    // Two attempts after one loss: told once, between its two system
    // messages.
    session.notify(&Client::onSessionControllerConnecting, true);
    EXPECT_EQ(session.calls, (std::vector<std::string>{"requestSendSystemMessageToUi(0,1,id,time,0)",
                                                       "requestSendSystemMessageToUi(1,2,id,time,0)"}));
    session.notify(&Client::onSessionControllerConnecting, true);
    // Unlike the texts to the user interface, session.calls is never emptied here, so the size is
    // a running total: 2 after the first loss, still 2 after the second attempt, 4 after the
    // second loss.
    EXPECT_EQ(session.calls.size(), 2u);
    EXPECT_EQ(sentToUi(), std::vector<std::string>{state(State::Reconnecting)});

    // A successful connection makes the next loss news again, so the attempt that follows is
    // reported in full: one state text and two more system messages.
    session.notify(&Client::onSessionControllerConnected, ipcmessages::ProxyInfo{});
    session.notify(&Client::onSessionControllerConnecting, true);
    EXPECT_EQ(sentToUi(), (std::vector<std::string>{state(State::Connected), state(State::Reconnecting)}));
    EXPECT_EQ(session.calls.size(), 4u);
}

TEST_F(UiControllerTest, SessionRequestsReachTheUserInterface) {
    session.notify(&Client::onSessionControllerOpenWebsite, std::string("Safari"), std::string("https://x.example/"));
    session.notify(&Client::onSessionControllerEnableClipboardSyncReceived, true);
    session.notify(&Client::onSessionControllerSetTextClipboardReceived, std::string("pasted"), true);
    session.notify(&Client::onSessionControllerFileBrowserPermissionRequested);
    // Picking up and the end of the session send no text: six notifications go in and the list
    // below has four entries, in the order of the first four.
    session.notify(&Client::onSessionControllerPickedUp);
    session.notify(&Client::onSessionControllerDone, common::AttendedStopReason(common::AttendedStopReasonType::Normal));
    EXPECT_EQ(sentToUi(), (std::vector<std::string>{text(ipcmessages::OpenUrlRequest{"Safari", "https://x.example/"}),
                                                    text(ipcmessages::EnableClipboardSyncRequest{true}),
                                                    text(ipcmessages::SetTextClipboardRequest{"pasted", true}),
                                                    text(ipcmessages::FileBrowserPermissionRequest{})}));
    capture.stop();
    const auto messages = capture.sink().messages();
    // Searched for instead of compared as a whole, because capture runs at Trace level and other
    // lines may be logged too.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "request open url: 'https://x.example/'"), messages.end());
}

// Whoever sends them: the service's IPC peers are its own processes.
TEST_F(UiControllerTest, UserInterfaceMessagesBecomeSessionCalls) {
    // The flag decides: true leaves the session alone, false becomes stopSession(CustomerClose),
    // the first entry of the list below.
    fromUi(text(ipcmessages::CustomerCloseRequest{true}));
    EXPECT_TRUE(session.calls.empty()) << "logging off is not the service's business";
    fromUi(text(ipcmessages::CustomerCloseRequest{false}));
    fromUi(text(ipcmessages::AllPermissionsGranted{}));
    fromUi(text(ipcmessages::FileSendRequest{"/Users/u/a.txt"}));
    fromUi(text(ipcmessages::FileTransferCancelled{"g-1"}));
    fromUi(text(ipcmessages::FileTransferDownload{"g-2", "/Users/u/b.txt"}));
    ipcmessages::ScreenShare outside;
    // A number without a named state must still get through: the session receives the 9 unchanged,
    // while the log calls it Unknown.
    outside.state = static_cast<ipcmessages::ScreenShare::State>(9);
    ipc.receive(helper::ApplicationType::Unattended, text(outside));
    // A synchronous message takes the same path as the others; CustomerPaused arrives at the
    // session as 5.
    ipc.receiveSynchronous(helper::ApplicationType::AttendedUi,
                           text(ipcmessages::ScreenShare{ipcmessages::ScreenShare::State::CustomerPaused}));
    // Neither a clipboard message nor unreadable text may become a call, so the list ends with the
    // seven calls caused by the messages before them.
    fromUi(text(ipcmessages::ClipboardChanged{"not mine"}));
    fromUi("no message");
    EXPECT_EQ(session.calls, (std::vector<std::string>{"stopSession(CustomerClose)", "onPermissionsGranted()",
                                                       "onFileSendRequested(/Users/u/a.txt)", "onFileSendCancelled(g-1)",
                                                       "onFileDownloadRequested(g-2,/Users/u/b.txt)",
                                                       "onCustomerScreenShareStateChanged(9)",
                                                       "onCustomerScreenShareStateChanged(5)"}));
    capture.stop();
    const auto messages = capture.sink().messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Customer screen status changed, state: Unknown"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Customer screen status changed, state: CustomerPaused"),
              messages.end());
}

TEST_F(UiControllerTest, OnlyTheUserInterfaceComingAndGoingCounts) {
    // Another role's coming and going must leave all three observers untouched: the session, the
    // delegate and the metrics.
    ipc.connected("Unattended");
    ipc.disconnected("Unattended");
    EXPECT_TRUE(session.calls.empty());
    EXPECT_EQ(delegate.calls, 0);
    EXPECT_TRUE(metrics->snapshot().empty());

    // The name has a suffix here and none further down, and both count as the user interface, so
    // the relay cannot be matching one exact name.
    ipc.connected("AttendedUi-2");
    EXPECT_EQ(session.calls, std::vector<std::string>{"requestSendChatHistoryToUi()"});
    EXPECT_EQ(delegate.calls, 1);
    // Has to stop the test on failure, because the next check reads element 0.
    ASSERT_EQ(metrics->snapshot().size(), 1u);
    EXPECT_EQ(metrics->snapshot()[0],
              common::metrics::Record(common::metrics::Tag::Health::UiConnected, {{"version", std::string("1.0.0.1")}}));

    // Also when no pause was set.
    ipc.disconnected("AttendedUi");
    // Only the last call is looked at, since the chat history request from the connection above is
    // still in the list.
    EXPECT_EQ(session.calls.back(), "resetRcPause()");

    // Without a metrics collector or a delegate the rest still happens.
    metrics.reset();
    relay.setDelegate(nullptr);
    ipc.connected("AttendedUi");
    EXPECT_EQ(session.calls.back(), "requestSendChatHistoryToUi()");
    // Still 1. The second connection had no delegate to tell, and the disconnection before it,
    // when the delegate was still set, did not call it either.
    EXPECT_EQ(delegate.calls, 1);
}

}  // namespace
