/*
 * Runs a JsonSink over a fake link on a virtual clock, so its polls can be counted without real
 * waiting. The sink owns the link, while test and link share a LinkUse: the test queues payloads
 * in it and reads back what happened, also after the link is gone. Forwarded records end in the
 * process-wide logger, so a LogCapture is set up before the sink and stopped before its records
 * are read.
 */
#include "common/logging/JsonSink.h"
#include "common/logging/Logger.h"
#include "support/JsonText.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace {

using common::JsonSink;
using Level = common::ILogger::Level;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// What the sink did with its link; it outlives the link.
struct LinkUse {
    bool initResult = true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> inits;
    std::deque<std::string> waiting;
    int receives = 0;
    bool destroyed = false;
};

class FakeLink final : public common::IJsonSinkLink {
public:
    explicit FakeLink(std::shared_ptr<LinkUse> use) : _use(std::move(use)) {}
    ~FakeLink() override { _use->destroyed = true; }

    bool init(std::uint64_t maxMessages, std::uint64_t maxMessageSize) override {
        _use->inits.emplace_back(maxMessages, maxMessageSize);
        return _use->initResult;
    }
    bool receive(std::string& payload) override {
        // Counted before the check for an empty queue, so a run that drains n payloads shows n + 1
        // receives.
        ++_use->receives;
        if (_use->waiting.empty()) {
            return false;
        }
        payload = _use->waiting.front();
        _use->waiting.pop_front();
        return true;
    }

private:
    std::shared_ptr<LinkUse> _use;
};

// A record of the agent as its JSON sink client sends it.
std::string agentRecord(const std::string& message) {
    return testsupport::jsonText(common::ILoggerSink::Record(
        common::ILoggerSink::TimePoint(std::chrono::microseconds(1622548987045000)), "77", "0x1a2b", false,
        Level::Info, "UnattendedUI", "Agent", message, common::metrics::Record()));
}

TEST(JsonSink, ForwardsEveryWaitingRecordInOrderEveryHundredMilliseconds) {
    testsupport::LogCapture capture(Level::Info, "Unattended");
    auto scheduler = testsupport::VirtualTimeScheduler::create();
    auto use = std::make_shared<LinkUse>();
    use->waiting = {agentRecord("one"), agentRecord("two"), agentRecord("three")};
    auto sink = std::make_shared<JsonSink>(scheduler->getTaskQueue("JsonSink"), std::make_unique<FakeLink>(use), "S1");
    EXPECT_THAT(use->inits, ElementsAre(std::make_pair(std::uint64_t{100}, std::uint64_t{16384})));
    EXPECT_EQ(sink->getSessionId(), "S1");
    EXPECT_EQ(sink->getMinLevel(), Level::Debug);

    // The first poll is due at 100 ms, so 90 ms sees nothing and 110 ms sees one run.
    scheduler->advance(90ms);
    EXPECT_EQ(use->receives, 0);
    scheduler->advance(20ms);
    EXPECT_EQ(use->receives, 4);  // all three in one run, then none left

    // A payload that does not parse must not end the run: the bad one, the good one and the empty
    // receive raise the count from 4 to 7.
    use->waiting = {"not a record", agentRecord("four")};
    scheduler->advance(100ms);
    EXPECT_EQ(use->receives, 7);

    // Going, the sink drops its pending poll before its link goes.
    sink.reset();
    EXPECT_TRUE(use->destroyed);
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
    // Long enough for three more polls if one had survived the sink.
    scheduler->advance(300ms);
    EXPECT_EQ(use->receives, 7);

    capture.stop();
    std::vector<std::string> lines;
    for (const auto& record : capture.sink().records()) {
        // Only forwarded records have the facility Agent. Their application stays UnattendedUI
        // although this process logs as Unattended.
        if (record._facility != "Agent") {
            continue;
        }
        lines.push_back(record._app + "/" + record._facility + ": " + record._message);
    }
    EXPECT_THAT(lines, ElementsAre("UnattendedUI/Agent: one", "UnattendedUI/Agent: two", "UnattendedUI/Agent: three",
                                   "UnattendedUI/Agent: four"));
}

TEST(JsonSink, LinkThatCannotBeOpenedIsNeverPolled) {
    testsupport::LogCapture capture(Level::Info, "Unattended");
    auto scheduler = testsupport::VirtualTimeScheduler::create();
    auto use = std::make_shared<LinkUse>();
    use->initResult = false;
    use->waiting = {agentRecord("never")};
    auto sink = std::make_shared<JsonSink>(scheduler->getTaskQueue("JsonSink"), std::make_unique<FakeLink>(use), "");
    // Room for ten polls at the usual interval, so a count of 0 means that polling never started.
    scheduler->advance(1s);
    EXPECT_EQ(use->receives, 0);
    sink.reset();
    EXPECT_TRUE(use->destroyed);
}

}  // namespace
