// The service's remote-control step with the real component: once the
// session is accepted with every permission granted the component starts,
// the session's media offer reaches it through the relay, its answer goes
// back to the session, and after the pick-up the technician's console (the
// stand-in) hears the pings and the display list on the data channel.
#include "service/application/ServiceFixture.h"

#include "support/TechnicianConsole.h"

#include <gtest/gtest.h>

namespace servicetest {
namespace {

using Client = quillon::service::ISessionControllerClient;

class RemoteControlPathTest : public ServiceTest {
protected:
    testsupport::TechnicianConsole console{QUILLON_DATA_CHANNEL_PYTHON_DIR};
    testsupport::RecordingSessionController* session = nullptr;
};

TEST_F(RemoteControlPathTest, TheOfferReachesTheComponentThroughTheRelayAndTheConsoleHearsItAfterPickUp) {
    writeParams({{"SessionId", "S-1"},
                 {"WebsocketUrl", "wss://ws.quillon.test/s"},
                 {"RegisteredProcess", "1"},
                 {"AllPermissionsGranted", "1"}});
    build(true, withRecordingSession(session));
    ASSERT_TRUE(application->init());
    session->notify(&Client::onSessionControllerSessionAccepted);

    session->notify(&Client::onSessionControllerMediaMessageReceived, console.offer());
    const std::string prefix = "requestSendMediaMessage(";
    ASSERT_TRUE(tickUntil([&] { return !session->callsOf(prefix).empty(); }));
    const std::string call = session->callsOf(prefix).front();
    ASSERT_TRUE(console.answer(call.substr(prefix.size(), call.size() - prefix.size() - 1)));
    ASSERT_TRUE(console.waitForKind("connected", 10s));

    session->notify(&Client::onSessionControllerPickedUp);
    ASSERT_TRUE(tickUntil([&] { return console.waitForEndpoint("MonitorList", 1ms).has_value(); }));
    EXPECT_TRUE(console.waitForEndpoint("DataChannelTestPing", 1ms).has_value());
    const auto list = console.reports()[*console.waitForEndpoint("MonitorList", 1ms)];
    EXPECT_EQ(list.at({"message", "Payload", "Monitors"})->Size(), 1u) << "the emulated machine's display";

    EXPECT_TRUE(application->stop());
    application.reset();
}

}  // namespace
}  // namespace servicetest
