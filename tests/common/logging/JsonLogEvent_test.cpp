/*
 * Checks the JSON form of a log record in both directions. A record with fixed values is turned
 * into an event, whose text is compared member by member or as a whole; other tests read such text
 * back into a new event. Metric values share one flat object with the fixed members, so much of
 * this concerns names that collide and number types that JSON does not keep.
 */
#include "common/logging/JsonLogEvent.h"
#include "support/JsonText.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

using common::ILoggerSink;
using common::JsonLogEvent;
using common::metrics::Value;
using Level = common::ILogger::Level;

// Everything but level, message and metric is constant, so the expected texts can be written out
// in full. Without a metric argument the record carries an empty one, and the JSON then has no
// tag.
ILoggerSink::Record makeRecord(Level level, const std::string& message, common::metrics::Record metric = {}) {
    // 2021-06-01 12:03:07.045 UTC
    return ILoggerSink::Record(ILoggerSink::TimePoint(std::chrono::milliseconds(1622548987045)), "4242", "0x7f3a12",
                               false, level, "Service", "Facility", message, std::move(metric));
}

TEST(JsonLogEvent, RecordWithoutMetricGivesExactlyTheEightFixedMembersWithTheTimeInUtc) {
    // POSIX zone strings count westwards, so XST-2 is two hours ahead of UTC. Local time would
    // read 14:03:07, and the expected 12:03:07 shows that the zone is not applied.
    testsupport::ScopedTimeZone zone("XST-2");
    const JsonLogEvent event(makeRecord(Level::Warning, "text"), "S-1");
    EXPECT_EQ(testsupport::jsonText(event),
              R"({"time":"2021-06-01T12:03:07.045Z","processId":"4242","threadId":"0x7f3a12","level":"Warning",)"
              R"("app":"Service","facility":"Facility","message":"text","sessionId":"S-1"})");
}

TEST(JsonLogEvent, LevelNames) {
    const std::vector<std::pair<Level, std::string>> cases = {
        {Level::Trace, "Trace"}, {Level::Debug, "Debug"}, {Level::Info, "Info"},   {Level::Warning, "Warning"},
        {Level::Error, "Error"}, {Level::Fatal, "Fatal"}, {Level::None, "None"}, {static_cast<Level>(7), "Unknown"},
        {static_cast<Level>(0xFFFFFFFFu), "Unknown"}};
    // The two cast numbers match no named level and must give "Unknown" rather than fail.
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(JsonLogEvent(makeRecord(level, "m"), "").level, name);
    }
    EXPECT_EQ(JsonLogEvent().level, "Info");
}

// The record is built directly, without passing through a logger, so the masking seen here is done
// by the event itself. The whole JSON object is replaced, braces included, not just its value.
TEST(JsonLogEvent, MessageIsMaskedAgain) {
    const JsonLogEvent event(makeRecord(Level::Info, R"(pin {"sensitive":"zyxw"} sent)"), "");
    EXPECT_EQ(event.message, "pin *** sent");
}

TEST(JsonLogEvent, MetricMembersFollowTheTagInNameOrder) {
    const JsonLogEvent event(
        makeRecord(Level::Info, "m",
                   common::metrics::Record("t", {{"b", std::int32_t{-5}}, {"a", std::string("x")}, {"c", 0.5}})),
        "");
    // Given as b, a, c, the values come out as a, b, c. The empty session id is still written.
    EXPECT_EQ(testsupport::jsonText(event),
              R"({"time":"2021-06-01T12:03:07.045Z","processId":"4242","threadId":"0x7f3a12","level":"Info",)"
              R"("app":"Service","facility":"Facility","message":"m","sessionId":"","tag":"t","a":"x","b":-5,"c":0.5})");
}

// JSON text has no integer widths, so reading tries uint32, int32, uint64, int64 and then double.
// 5 becomes uint32 whatever it was before; -5 needs int32; 5000000000 is above 4294967295 and
// becomes uint64; -5000000000 is below the int32 range and becomes int64. The float 0.5f returns
// as an equal double because 0.5 is exact in binary.
TEST(JsonLogEvent, RoundTripKeepsNumbersButPicksTheFirstAlternativeThatHoldsThem) {
    JsonLogEvent event(makeRecord(Level::Error, "m",
                                  common::metrics::Record("t", {{"i64", std::int64_t{5}},
                                                                {"i32", std::int32_t{5}},
                                                                {"neg", std::int64_t{-5}},
                                                                {"big", std::int64_t{5000000000}},
                                                                {"huge", std::uint64_t{18000000000000000000u}},
                                                                {"low", std::int64_t{-5000000000}},
                                                                {"half", 0.5f},
                                                                {"tenth", 0.1},
                                                                {"text", std::string("a \"quoted\" text")}})),
                       "S");
    JsonLogEvent read;
    ASSERT_TRUE(persistence::json_deserialize(testsupport::jsonText(event), read));
    EXPECT_EQ(read.time, event.time);
    EXPECT_EQ(read.processId, "4242");
    EXPECT_EQ(read.threadId, "0x7f3a12");
    EXPECT_EQ(read.level, "Error");
    EXPECT_EQ(read.app, "Service");
    EXPECT_EQ(read.facility, "Facility");
    EXPECT_EQ(read.message, "m");
    EXPECT_EQ(read.sessionId, "S");
    EXPECT_EQ(read.tag, "t");
    // The types are spelled out because they differ from those put in: i64 went in as int64 and is
    // expected as uint32.
    const std::map<std::string, Value> expected = {{"i64", std::uint32_t{5}},
                                                   {"i32", std::uint32_t{5}},
                                                   {"neg", std::int32_t{-5}},
                                                   {"big", std::uint64_t{5000000000}},
                                                   {"huge", std::uint64_t{18000000000000000000u}},
                                                   {"low", std::int64_t{-5000000000}},
                                                   {"half", 0.5},
                                                   {"tenth", 0.1},
                                                   {"text", std::string("a \"quoted\" text")}};
    EXPECT_EQ(read.values, expected);
}

// A colliding name gets the prefix "metric_", repeated while the result is taken. "message"
// becomes "metric_message"; "tag" would become "metric_tag", which another value already has, so
// it ends as "metric_metric_tag" and the other keeps its name.
TEST(JsonLogEvent, ValueNamedLikeAFixedMemberIsRenamedAndCannotReplaceIt) {
    const JsonLogEvent event(
        makeRecord(Level::Error, "the log text",
                   common::metrics::Record("health-fatal-error-picked-up", {{"message", std::string("the error")},
                                                                            {"tag", std::uint32_t{1}},
                                                                            {"metric_tag", std::uint32_t{2}}})),
        "");
    const std::string text = testsupport::jsonText(event);
    EXPECT_NE(text.find(R"("message":"the log text")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("metric_message":"the error")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("metric_metric_tag":1)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("metric_tag":2)"), std::string::npos) << text;
    JsonLogEvent read;
    ASSERT_TRUE(persistence::json_deserialize(text, read));
    EXPECT_EQ(read.message, "the log text");
    EXPECT_EQ(read.tag, "health-fatal-error-picked-up");
    EXPECT_EQ(read.values.at("metric_message"), Value(std::string("the error")));
    // Reading does not undo the renaming: the value stays under its prefixed name.
    EXPECT_EQ(read.values.count("message"), 0u);
}

TEST(JsonLogEvent, ReadingTakesTheLastOfRepeatedMembersAndSkipsOtherJsonTypes) {
    JsonLogEvent read;
    ASSERT_TRUE(persistence::json_deserialize(R"({"message":"first","message":"second","level":7,"flag":true,)"
                                     R"("none":null,"list":[1],"object":{},"n":3})",
                                     read));
    EXPECT_EQ(read.message, "second");
    // A number where a text belongs is dropped: the level keeps its default and 7 does not turn up
    // among the values either.
    EXPECT_EQ(read.level, "Info");
    EXPECT_EQ(read.values, (std::map<std::string, Value>{{"n", std::uint32_t{3}}}));
    // The top level must be a complete object; an array or a cut-off text fails.
    EXPECT_FALSE(persistence::json_deserialize("[]", read));
    EXPECT_FALSE(persistence::json_deserialize("{", read));
    // A new event, because the one above already holds values. An empty object is read
    // successfully and leaves the defaults.
    JsonLogEvent untouched;
    ASSERT_TRUE(persistence::json_deserialize("{}", untouched));
    EXPECT_EQ(untouched.level, "Info");
}

}  // namespace
