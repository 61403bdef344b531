// The sink that forwards log records to the "jsonsink" endpoint of another
// process: the record's JSON form on the link, giving up after 20 failed
// sends in a row, an unreachable receiver reported once, and never
// forwarding what its own link logs.
#include "interprocess/JsonSinkClient.h"

#include "interprocess/datalink/IDataLink.h"

#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "persistence/Json.h"
#include "support/RecordingSink.h"
#include "support/interprocess/InMemoryMessageQueues.h"
#include "support/interprocess/ReceivedFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace interprocess {
namespace {

using Level = common::ILogger::Level;
using Record = common::ILoggerSink::Record;

const std::string kClientAddress = "UnattendedUIJsonSink";

Record record(const std::string& message, common::metrics::Record metric = {}) {
    Record made(common::ILoggerSink::TimePoint(std::chrono::milliseconds(1700000000123)), "4242", "0x1f", true, Level::Warning,
                "UnattendedUI", "Agent", message, std::move(metric));
    return made;
}

// The member names of a JSON object, in order.
std::vector<std::string> keysOf(const std::string& json) {
    persistence::ParsedJson parsed(json);
    std::vector<std::string> keys;
    if (parsed.ok() && parsed.root().IsObject()) {
        for (const auto& member : parsed.root().GetObject()) {
            keys.emplace_back(member.name.GetString());
        }
    }
    return keys;
}

class JsonSinkClientTest : public testing::Test {
protected:
    std::unique_ptr<IDataLink> link(const std::string& name) { return IDataLink::create("p", name, queues); }
    // The daemon's end of the link.
    std::unique_ptr<IDataLink> sinkEnd() {
        auto end = link(JsonSinkClient::kEndpoint);
        EXPECT_TRUE(end->init(100, 16384));
        return end;
    }
    std::size_t waiting() const { return queues->messages("p_jsonsink").size(); }

    testsupport::LogCapture capture;
    std::shared_ptr<testsupport::InMemoryMessageQueues> queues = std::make_shared<testsupport::InMemoryMessageQueues>();
};

TEST_F(JsonSinkClientTest, ForwardsEachRecordAsItsJsonObjectFromItsOwnAddress) {
    auto daemon = sinkEnd();
    JsonSinkClient client(link(kClientAddress));
    EXPECT_EQ(client.getName(), "JsonSinkClient");
    EXPECT_EQ(client.getMinLevel(), Level::Debug);

    client.write(record("plain"), 0);
    client.write(record("with metric", common::metrics::Record("websocket-connected", {{"proxy", 1}})), 0);

    const auto first = testsupport::receiveFrame(*daemon);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.from, kClientAddress);
    EXPECT_TRUE(first.sync);
    EXPECT_EQ(first.id, 0);
    EXPECT_FALSE(first.toListener);
    EXPECT_FALSE(first.ack);
    EXPECT_EQ(first.payload, R"({"_app":"UnattendedUI","_processId":"4242","_epochMillis":1700000000123,)"
                             R"("_threadId":"0x1f","_isMainThread":true,"_level":3,"_facility":"Agent",)"
                             R"("_message":"plain"})");
    const auto second = testsupport::receiveFrame(*daemon);
    ASSERT_TRUE(second.ok);
    const std::vector<std::string> keys = keysOf(second.payload);
    ASSERT_EQ(keys.size(), 9u) << second.payload;
    EXPECT_EQ(keys.back(), "_metric");
    EXPECT_NE(second.payload.find(R"("_metric":{"tag":"websocket-connected","proxy":1})"), std::string::npos)
        << second.payload;
}

TEST_F(JsonSinkClientTest, GivesUpForGoodAfterTwentyFailedSendsInARow) {
    JsonSinkClient client(link(kClientAddress));
    // No "jsonsink" yet: every send fails; one success in between starts the
    // count again.
    for (int i = 0; i < 19; ++i) {
        client.write(record("lost"), 0);
    }
    {
        auto daemon = sinkEnd();
        client.write(record("delivered"), 0);
        EXPECT_EQ(waiting(), 1u);
    }
    queues->remove("p_jsonsink");
    for (int i = 0; i < 19; ++i) {
        client.write(record("lost again"), 0);
    }
    auto daemon = sinkEnd();
    client.write(record("still delivered"), 0);
    ASSERT_EQ(waiting(), 1u) << "19 failures after a success keep the link";
    EXPECT_EQ(testsupport::receiveFrame(*daemon).payload.find("still delivered") != std::string::npos, true);

    queues->remove("p_jsonsink");
    daemon.reset();
    for (int i = 0; i < 20; ++i) {
        client.write(record("lost"), 0);
    }
    daemon = sinkEnd();
    client.write(record("after giving up"), 0);
    EXPECT_EQ(waiting(), 0u) << "the 21st record is not sent";
}

// A receiver that is not there is told once, with the reason, not for every
// record; once reached and lost again, once more.
TEST_F(JsonSinkClientTest, ReportsAnUnreachableReceiverOnceUntilItWasReachedAgain) {
    JsonSinkClient client(link(kClientAddress));
    for (int i = 0; i < 5; ++i) {
        client.write(record("lost"), 0);
    }
    {
        auto daemon = sinkEnd();
        client.write(record("delivered"), 0);
        client.write(record("delivered too"), 0);
    }
    queues->remove("p_jsonsink");
    for (int i = 0; i < 5; ++i) {
        client.write(record("lost again"), 0);
    }
    capture.stop();
    std::vector<std::string> reports;
    for (const std::string& message : capture.sink().messages()) {
        // The link's own line for each failed send.
        EXPECT_NE(message.rfind("unable to send message", 0), 0u) << message;
        if (message.find("the log receiver 'jsonsink' cannot be reached") != std::string::npos) {
            reports.push_back(message);
        }
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("p_jsonsink"), std::string::npos) << reports[0];
}

// Each send logs "Sending msg to: ..." at debug level under the link's own
// facility; forwarding that line would send it and log another, without end.
TEST_F(JsonSinkClientTest, DoesNotForwardWhatItsOwnLinkLogs) {
    auto daemon = sinkEnd();
    common::Logger::addSink(std::make_shared<JsonSinkClient>(link(kClientAddress)), true, false);
    common::ILogger::create("Agent")->info("one record");
    ASSERT_TRUE(capture.sink().waitForMessage("Sending msg to: jsonsink"));
    // Several writer passes, each of which would forward the last pass's line.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capture.stop();

    std::vector<std::string> forwarded;
    while (true) {
        const auto frame = testsupport::receiveFrame(*daemon);
        if (!frame.ok) {
            break;
        }
        forwarded.push_back(frame.payload);
    }
    // What other links logged is forwarded like any record; the client's own
    // sends never are.
    std::size_t ours = 0;
    for (const std::string& payload : forwarded) {
        EXPECT_EQ(payload.find("Sending msg to"), std::string::npos) << payload;
        ours += payload.find(R"("_facility":"Agent","_message":"one record")") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(ours, 1u);
}

}  // namespace
}  // namespace interprocess
