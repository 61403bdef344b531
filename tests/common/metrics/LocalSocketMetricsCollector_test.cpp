/*
 * Checks that a metrics collector turns what it is given into log records and leaves its socket
 * engine alone. A plain record is logged at Info and an error record at Error, each carrying the
 * metric both as message text and as a structured value, so the log level decides which metrics
 * get through. The engine used here counts its calls, which makes an unwanted write or flush
 * visible.
 */
#include "common/metrics/LocalSocketMetricsCollector.h"
#include "common/localsocket/ILocalSocketMessageEngine.h"
#include "common/logging/Logger.h"
#include "common/metrics/Tag.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

namespace {

using common::metrics::LocalSocketMetricsCollector;
using common::metrics::Record;
using common::metrics::Tag;
using Level = common::ILogger::Level;

// The collector only keeps its share of the engine; nothing is written to it.
class SilentEngine : public common::ILocalSocketMessageEngine {
public:
    void writeDataToSocket(const std::string& /*data*/) override { ++writes; }
    void setMessageHandler(common::ILocalSocketMessageHandler* /*handler*/) override {}
    void flush() override { ++flushes; }
    // Shares its counter with flush(), so flushes == 0 rules out both ways of flushing.
    bool flushAndWait(std::chrono::milliseconds) override {
        ++flushes;
        return true;
    }
    int writes = 0;
    int flushes = 0;
};

TEST(LocalSocketMetricsCollector, RecordsBecomeInfoAndErrorLogRecordsCarryingTheMetric) {
    testsupport::LogCapture capture(Level::Info);
    auto engine = std::make_shared<SilentEngine>();
    LocalSocketMetricsCollector collector(engine);
    collector.addRecord(Record(Tag::Health::UiConnected, {{"version", std::string("1.0.0.1")}}));
    collector.addErrorRecord(Record(Tag::RemoteControlSession::CreateScreenCapturerFailed));
    capture.stop();
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]._level, Level::Info);
    EXPECT_EQ(records[0]._facility, "LocalSocketMetricsCollector");
    EXPECT_EQ(records[0]._message, R"(tag=health-ui-connected, version="1.0.0.1")");
    // Compares the tag constant with its spelled-out text, so a change to the text behind the
    // constant fails here.
    EXPECT_EQ(records[0]._metric, Record("health-ui-connected", {{"version", std::string("1.0.0.1")}}));
    EXPECT_EQ(records[1]._level, Level::Error);
    EXPECT_EQ(records[1]._message, "tag=rcs-create-screen-capturer-failed");
    EXPECT_EQ(engine->writes, 0);
}

// Warning lies between the two levels in use: the Info record is filtered out and the Error record
// remains.
TEST(LocalSocketMetricsCollector, AtWarningOnlyErrorRecordsPass) {
    testsupport::LogCapture capture(Level::Warning);
    LocalSocketMetricsCollector collector(std::make_shared<SilentEngine>());
    collector.addRecord(Record("dropped"));
    collector.addErrorRecord(Record("kept"));
    capture.stop();
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]._metric.tag, "kept");
}

TEST(LocalSocketMetricsCollector, FlushCallsNoConnectedCallbackAndTheEngineShareEndsWithTheCollector) {
    auto engine = std::make_shared<SilentEngine>();
    int called = 0;
    {
        // The inner scope destroys the collector before the last checks; the use count goes from 1
        // to 2 and back to 1.
        LocalSocketMetricsCollector collector(engine);
        EXPECT_EQ(engine.use_count(), 2);
        boost::signals2::connection connection = collector.connectFlushingSignal([&called] { ++called; });
        EXPECT_TRUE(connection.connected());
        // Runs while the callback is still connected; otherwise called == 0 would prove nothing.
        collector.flush();
        connection.disconnect();
        EXPECT_FALSE(connection.connected());
    }
    EXPECT_EQ(called, 0);
    EXPECT_EQ(engine->flushes, 0);
    EXPECT_EQ(engine.use_count(), 1);
}

}  // namespace
