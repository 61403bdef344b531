/*
 * Checks the JSON texts that LocalSocketLogSink hands to its message engine, which is replaced by
 * one that keeps them in memory. One test sends records through the running logger to see which
 * levels arrive. The other calls write() on the sink directly, which leaves the logger out and
 * makes the exact text predictable.
 */
#include "common/localsocket/ILocalSocketMessageEngine.h"
#include "common/logging/LocalSocketLogSink.h"
#include "common/logging/Logger.h"
#include "support/RecordingSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>

namespace {

using common::ILogger;
using common::LocalSocketLogSink;
using Level = common::ILogger::Level;
using ::testing::ElementsAre;

class RecordingEngine final : public common::ILocalSocketMessageEngine {
public:
    void writeDataToSocket(const std::string& data) override { texts.push_back(data); }
    void setMessageHandler(common::ILocalSocketMessageHandler*) override {}
    void flush() override { ++flushes; }
    bool flushAndWait(std::chrono::milliseconds) override {
        // Counted like flush(), so the test sees a flush whichever of the two the sink calls.
        ++flushes;
        return true;
    }

    std::vector<std::string> texts;
    int flushes = 0;
};

rapidjson::Document parsed(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    // A fatal gtest assertion needs a function that returns void, so this one only records the
    // failure.
    EXPECT_TRUE(document.IsObject()) << text;
    return document;
}

std::string member(const std::string& text, const char* name) {
    const rapidjson::Document document = parsed(text);
    return document.HasMember(name) && document[name].IsString() ? document[name].GetString() : "<none>";
}

// The logger process gets every record from Debug up, also when the role's
// own level would drop it, and never a Trace record, also when the role logs
// at Trace.
TEST(LocalSocketLogSink, SendsDebugAndAboveWhateverTheProcessLevel) {
    for (const Level processLevel : {Level::Trace, Level::Info, Level::Error, Level::None}) {
        testsupport::LogCapture capture(processLevel, "Service");
        auto engine = std::make_shared<RecordingEngine>();
        // Added without the replay, so the sink gets just the six records logged below.
        common::Logger::addSink(std::make_shared<LocalSocketLogSink>(engine, ""), true, false);
        const auto logger = ILogger::create("Sender");
        logger->trace("t");
        logger->debug("d");
        logger->info("i");
        logger->warning("w");
        logger->error("e");
        logger->fatal("f");
        // The engine has no lock, so its texts are read only after stop() has delivered everything
        // that was queued.
        capture.stop();
        std::vector<std::string> levels;
        for (const auto& text : engine->texts) {
            levels.push_back(member(text, "level") + ":" + member(text, "message"));
        }
        EXPECT_THAT(levels, ElementsAre("Debug:d", "Info:i", "Warning:w", "Error:e", "Fatal:f"))
            << static_cast<int>(processLevel);
        EXPECT_EQ(engine->flushes, 1);
    }
}

TEST(LocalSocketLogSink, EventIsTheRecordsJsonLogEventWithItsSessionId) {
    auto engine = std::make_shared<RecordingEngine>();
    LocalSocketLogSink sink(engine, "S-default");
    // The 999 microseconds past .045 are cut off, not rounded up, in the expected time.
    const common::ILoggerSink::Record record(
        common::ILoggerSink::TimePoint(std::chrono::microseconds(1622548987045999)), "4242", "0x7f3a12", true,
        Level::Warning, "Unattended", "Facility", "message", common::metrics::Record("t", {{"n", std::uint32_t{3}}}));
    sink.write(record, 23);
    sink.setSessionId("S-given");
    sink.write(record, 23);
    // An empty id brings back the one given to the constructor; it does not clear the field.
    sink.setSessionId("");
    sink.write(record, 23);
    ASSERT_EQ(engine->texts.size(), 3u);
    // The metric's tag and values stand beside the other members instead of in an object of their
    // own, and the main-thread flag is not sent.
    EXPECT_EQ(engine->texts[0],
              R"({"time":"2021-06-01T12:03:07.045Z","processId":"4242","threadId":"0x7f3a12","level":"Warning",)"
              R"("app":"Unattended","facility":"Facility","message":"message","sessionId":"S-default",)"
              R"("tag":"t","n":3})");
    EXPECT_EQ(member(engine->texts[1], "sessionId"), "S-given");
    EXPECT_EQ(member(engine->texts[2], "sessionId"), "S-default");
}

}  // namespace
