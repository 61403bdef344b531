// The relay from the session to the remote-control component: which of the
// session's events reach the component, as which catalogue messages, and
// when.
#include "service/rcrelay/RcController.h"

#include "common/application/IApplicationMessageHandler.h"
#include "common/logging/ILogger.h"
#include "common/metrics/Tag.h"
#include "interprocess/IpcMessage.h"

#include "support/MemoryParams.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/service/RecordingSessionController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ipcmessages = interprocess::ipcmessages;
using Client = quillon::service::ISessionControllerClient;
using namespace std::chrono_literals;

// Stands in for the remote-control component. It keeps each message in arrival order, so a test
// can compare the whole list and notice an extra, missing or reordered message.
class RecordingHandler final : public common::IApplicationMessageHandler {
public:
    void processMessage(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

// Expected messages go through the same serialisation as real ones and are compared as strings, so
// a difference in any serialised field shows, such as the password alone.
template <typename Message>
std::string text(const Message& message) {
    return interprocess::IpcMessage::ToString(message);
}

// Holds the relay and everything it is built from. Members are built in the order written and
// destroyed in reverse, so the log capture, session, scheduler and handler exist before
// makeRelay() runs for the last member, and the relay goes before them.
class RcControllerTest : public ::testing::Test {
protected:
    // Builds from the members as they stand at the call, so a test changes metrics or handler
    // first and then assigns a new relay. The old relay lives until that assignment, and no event
    // may be sent in between if only the new one is meant to hear it.
    std::unique_ptr<quillon::service::RcController> makeRelay() {
        return std::make_unique<quillon::service::RcController>(params, session, *scheduler, handler, metrics,
                                                                common::ILogger::create("RcController"));
    }
    // Stops the capture before reading it, so log checks belong after the events they are about.
    bool logged(const std::string& message) {
        capture.stop();
        const auto messages = capture.sink().messages();
        return std::count(messages.begin(), messages.end(), message) > 0;
    }
    std::size_t loggedCount(const std::string& message) {
        capture.stop();
        const auto messages = capture.sink().messages();
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }

    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    testsupport::MemoryParams params;
    testsupport::RecordingSessionController session;
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    std::unique_ptr<quillon::service::RcController> relay = makeRelay();
};

// The component hears of a proxy once for each change to a complete
// setting; a connection without one leaves it with the proxy it had.
TEST_F(RcControllerTest, ProxyInformationGoesOncePerChangeOfACompleteProxy) {
    const ipcmessages::ProxyInfo proxy{"proxy.example", 3128, "alice", "s3cret"};
    ipcmessages::ProxyInfo otherPassword = proxy;
    otherPassword.password = "n3w";
    const ipcmessages::ProxyInfo noPort{"proxy.example", 0, "alice", "s3cret"};
    const ipcmessages::ProxyInfo none{};
    // Each report is compared with the last one reported, complete or not. The seven split into
    // two sent (proxy, otherPassword), two changed but incomplete (the first noPort, the first
    // none) and three repeats. The four that are not repeats make the four updates counted below.
    for (const auto& reported : {proxy, proxy, otherPassword, noPort, noPort, none, none}) {
        session.notify(&Client::onSessionControllerConnected, reported);
    }
    EXPECT_EQ(handler->messages, (std::vector<std::string>{text(proxy), text(otherPassword)}));
    EXPECT_EQ(loggedCount("ProxyInfo updated"), 4u);
    EXPECT_EQ(loggedCount("Sending proxy info"), 2u);
    EXPECT_EQ(loggedCount("ProxyInfo is empty and won't be sent"), 2u);
    EXPECT_EQ(loggedCount("ProxyInfo is up-to-date and won't be sent"), 3u);
}

// The offer goes from a task of the relay's queue, once the session's
// notification has returned.
TEST_F(RcControllerTest, MediaOfferIsHandedOverAfterTheSessionEvent) {
    session.notify(&Client::onSessionControllerMediaMessageReceived, std::string("offer"));
    // Empty until the scheduler moves: the notification only queues the offer, and the metric
    // waits with it. Time is virtual, so the test drives the queue itself.
    EXPECT_TRUE(handler->messages.empty());
    EXPECT_TRUE(metrics->snapshot().empty());
    scheduler->advance(20ms);
    EXPECT_EQ(handler->messages, std::vector<std::string>{text(ipcmessages::MediaOffer{"offer"})});
    ASSERT_EQ(metrics->snapshot().size(), 1u);
    EXPECT_EQ(metrics->snapshot()[0], common::metrics::Record(common::metrics::Tag::Health::MediaOfferReceived,
                                                              {{"version", std::string("1.0.0.1")}}));

    // Without a metrics collector the offer still goes; one not yet handed
    // over when the relay goes is lost.
    metrics.reset();
    relay = makeRelay();
    session.notify(&Client::onSessionControllerMediaMessageReceived, std::string("second"));
    scheduler->advance(20ms);
    session.notify(&Client::onSessionControllerMediaMessageReceived, std::string("lost"));
    // The relay goes while "lost" is still queued. Advancing afterwards gives the task its chance
    // to run, and the last message must still be "second".
    relay.reset();
    scheduler->advance(20ms);
    EXPECT_EQ(handler->messages.back(), text(ipcmessages::MediaOffer{"second"}));
}

// The scheduler is not advanced before the first comparison, so these messages must be sent within
// the notification itself, unlike the media offer. Seven events give six messages: the end of the
// session sends none.
TEST_F(RcControllerTest, SessionStatesReachTheComponentAtOnce) {
    using State = ipcmessages::ScreenShare::State;
    session.notify(&Client::onSessionControllerPickedUp);
    session.notify(&Client::onSessionControllerHold);
    session.notify(&Client::onSessionControllerPauseRcRequested);
    session.notify(&Client::onSessionControllerResumeRcRequested);
    session.notify(&Client::onSessionControllerResetRcPauseRequested);
    session.notify(&Client::onSessionControllerScreenShare, State::TechnicianStarted);
    session.notify(&Client::onSessionControllerDone, common::AttendedStopReason(common::AttendedStopReasonType::Normal));
    using Console = ipcmessages::ConsoleStateChangedRequest;
    EXPECT_EQ(handler->messages,
              (std::vector<std::string>{text(Console{Console::State::PickedUp}), text(Console{Console::State::Hold}),
                                        text(ipcmessages::PauseRcRequest{}), text(ipcmessages::ResumeRcRequest{}),
                                        text(ipcmessages::ResetRcPauseRequest{}),
                                        text(ipcmessages::ScreenShare{State::TechnicianStarted})}));
    EXPECT_TRUE(logged("onSessionControllerScreenShare"));
    EXPECT_FALSE(relay->invokeCtrlAltDel());

    // A component that is gone hears nothing: its owner lets it go while its
    // memory stays here, so what would still have reached it shows.
    RecordingHandler gone;
    // The deleter does nothing because the handler is a local object. Dropping the last shared
    // pointer then expires weak references without destroying the message list, which stays
    // readable for the final check.
    handler = std::shared_ptr<RecordingHandler>(&gone, [](RecordingHandler*) {});
    relay = makeRelay();
    const std::weak_ptr<RecordingHandler> watched = handler;
    handler.reset();
    // The fixture's pointer was the last one outside the relay, so expiry here proves that the
    // relay holds no owning reference.
    EXPECT_TRUE(watched.expired()) << "the relay does not keep the component";
    session.notify(&Client::onSessionControllerPickedUp);
    session.notify(&Client::onSessionControllerMediaMessageReceived, std::string("offer"));
    // The offer would arrive only from the queue, so without this step the empty list would say
    // nothing about it.
    scheduler->advance(20ms);
    EXPECT_TRUE(gone.messages.empty());
}

}  // namespace
