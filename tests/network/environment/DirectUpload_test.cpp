#include "network/environment/EnvironmentFixture.h"
#include "network/factory/FactoryHttpPoster.h"

#include "common/logupload/DirectFoundationLogSender.h"
#include "common/logupload/JsonTokenRequester.h"

#include "support/MemoryParams.h"
#include "support/RecordingSink.h"
#include "support/ScriptedHttpExchanges.h"
#include "support/StreamPeer.h"
#include "support/VirtualTimeScheduler.h"

namespace extension {
namespace {

const std::string kOldToken = "old-M0NITOR.token";
const std::string kNewToken = "new-M0NITOR.token";
const std::string kRefused = "text:HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
const std::string kAccepted = "text:HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n";

// The sender as the attended service makes it, posting through the
// environment's pool to HTTPS peers. The renewed address is an https
// address without a port (the token requester takes no other), so the test
// has a network of its own in which a peer listens on 443.
class DirectUpload : public EnvironmentTest {
protected:
    DirectUpload() : EnvironmentTest(true) {}

    // The peer's next request, polling the environment meanwhile.
    std::optional<testsupport::StreamPeer::Request> nextRequest(testsupport::StreamPeer& peer) {
        std::optional<testsupport::StreamPeer::Request> request;
        poll([&] { return (request = peer.readRequest(std::chrono::milliseconds(5))).has_value(); });
        return request;
    }

    testsupport::LogCapture _log{common::ILogger::Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> _scheduler = testsupport::VirtualTimeScheduler::create();
    testsupport::ScriptedHttpExchanges _exchanges;
};

TEST_F(DirectUpload, ARefusalRenewsTheTokenAndThePendingUploadsGoToTheNewAddressInOrder) {
    testsupport::StreamPeer old({"request", kRefused}, testsupport::StreamPeer::Tls{_server.certificate, _server.key});
    // Each connection answers one upload and ends.
    testsupport::StreamPeer renewed({"request", kAccepted},
                                    testsupport::StreamPeer::Tls{_server.certificate, _server.key}, "127.0.0.1",
                                    testsupport::StreamPeer::Serving::OneAtATime, 443);
    testsupport::MemoryParams params({{"MonitoringUrl", "https://127.0.0.1:" + std::to_string(old.port())},
                                      {"MonitoringToken", kOldToken},
                                      {"BaseUrl", "https://backend.example"},
                                      {"SessionType", "Attended"},
                                      {"HostId", "host-1"}});
    common::DirectFoundationLogSender sender(
        std::make_unique<network::FactoryHttpPoster>(factory()), params,
        _scheduler->getTaskQueue("DirectFoundationLogSender"),
        std::make_unique<common::JsonTokenRequester>(_exchanges, params,
                                                     common::ILogger::create("JsonTokenRequester")));

    sender.sendLog("first failure");
    const auto refused = nextRequest(old);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->line, "POST /api/sendEvents HTTP/1.1");
    EXPECT_EQ(refused->header("Content-Type"), "application/json");
    EXPECT_NE(refused->body.find(kOldToken), std::string::npos);
    ASSERT_TRUE(poll([&] { return sender.pendingCount() == 1; }));

    // The token request starts on the sender's queue; an upload meanwhile
    // waits for it.
    _scheduler->advance(std::chrono::milliseconds(10));
    ASSERT_EQ(_exchanges.made.size(), 1u);
    EXPECT_EQ(_exchanges.made[0]->url, "https://backend.example/Unattended/api/RequestMiddenToken");
    sender.sendLog("second failure");
    EXPECT_EQ(sender.pendingCount(), 2u);
    _exchanges.made[0]->answer(R"({"MonitoringUrl":"https://127.0.0.1","MonitoringToken":")" + kNewToken + R"("})");

    // One task takes the new pair over and queues a resend per upload; each
    // resend is its own task. Each goes out before the next task runs.
    for (const std::string text : {"first failure", "second failure"}) {
        std::optional<testsupport::StreamPeer::Request> resent;
        for (int tick = 0; tick < 5 && !resent; ++tick) {
            _scheduler->advance(std::chrono::milliseconds(10));
            poll([&] { return (resent = renewed.readRequest(std::chrono::milliseconds(5))).has_value(); },
                 std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(resent) << text;
        EXPECT_EQ(resent->line, "POST /api/sendEvents HTTP/1.1");
        EXPECT_NE(resent->body.find(text), std::string::npos) << resent->body;
        EXPECT_NE(resent->body.find(R"("MonitoringToken":")" + kNewToken + "\""), std::string::npos);
        EXPECT_EQ(resent->body.find(kOldToken), std::string::npos);
    }
    EXPECT_TRUE(poll([&] { return sender.pendingCount() == 0; }));
    EXPECT_EQ(params.values["MonitoringUrl"], "https://127.0.0.1");
    EXPECT_EQ(params.values["MonitoringToken"], kNewToken);

    _log.stop();
    for (const std::string& message : _log.sink().messages()) {
        EXPECT_EQ(message.find(kOldToken), std::string::npos) << message;
        EXPECT_EQ(message.find(kNewToken), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace extension
