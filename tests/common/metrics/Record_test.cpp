/*
 * Pins down the two written forms of a metric record, the message text and the JSON object, and
 * the reading of that JSON. It also covers the edges: numbers that JSON cannot express, a value
 * whose name collides with the tag, and input with members of unsupported types.
 */
#include "common/metrics/Record.h"
#include "common/logging/JsonLogEvent.h"
#include "support/JsonText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using common::metrics::Record;
using common::metrics::Value;

// Values come out sorted by name, not in the order given: big precedes tenth. Doubles keep six
// significant digits, so 1234567.0 becomes 1.23457e+06, and quotes inside a string are not
// escaped.
TEST(MetricsRecord, TextForm) {
    const std::vector<std::pair<Record, std::string>> cases = {
        {Record("t"), "tag=t"},
        {Record("t", {{"n", std::int32_t{3}}}), R"(tag=t, n="3")"},
        {Record("t", {{"tenth", 0.1}, {"big", 1234567.0}}), R"(tag=t, big="1.23457e+06", tenth="0.1")"},
        {Record("t", {{"f", 0.25f}, {"u", std::uint64_t{18000000000000000000u}}, {"s", std::string("a \"b\"")}}),
         R"(tag=t, f="0.25", s="a "b"", u="18000000000000000000")"},
    };
    for (const auto& [record, text] : cases) {
        EXPECT_EQ(record.toMessage(), text);
    }
}

TEST(MetricsRecord, JsonAlwaysHasTheTagAndRoundTrips) {
    EXPECT_EQ(testsupport::jsonText(Record()), R"({"tag":""})");
    const Record record("t", {{"name", std::string("v")}, {"n", std::int32_t{-7}}, {"d", 2.5}});
    EXPECT_EQ(testsupport::jsonText(record), R"({"tag":"t","d":2.5,"n":-7,"name":"v"})");
    Record read;
    ASSERT_TRUE(persistence::json_deserialize(testsupport::jsonText(record), read));
    EXPECT_EQ(read, record);
}

TEST(MetricsRecord, AValueJsonCannotHoldGivesNoTextRatherThanAPartOfOne) {
    // JSON has no number for these; a text cut off at the value would reach
    // the other process as if it were whole.
    const Value values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    // The failure must carry through each level of nesting: the metric itself, the log record that
    // holds it and the log event around that.
    for (const Value& value : values) {
        const Record record("t", {{"v", value}});
        EXPECT_EQ(testsupport::jsonText(record), "");
        const common::ILoggerSink::Record logRecord({}, "1", "0x1", false, common::ILogger::Level::Info, "App",
                                                    "Facility", "text", record);
        EXPECT_EQ(testsupport::jsonText(logRecord), "");
        EXPECT_EQ(testsupport::jsonText(common::JsonLogEvent(logRecord, "S")), "");
    }
}

// Both would otherwise be written under the same member name; the tag keeps it and the value moves
// to metric_tag.
TEST(MetricsRecord, ValueNamedTagIsRenamed) {
    const Record record("t", {{"tag", std::string("value")}});
    EXPECT_EQ(testsupport::jsonText(record), R"({"tag":"t","metric_tag":"value"})");
}

// Members read before the bad one stay: a is kept, b stops the reading and c is never reached. The
// whole number 1 comes back as std::uint32_t.
TEST(MetricsRecord, ReadingStopsAtAMemberThatIsNeitherNumberNorString) {
    Record read;
    EXPECT_FALSE(persistence::json_deserialize(R"({"tag":"t","a":1,"b":true,"c":2})", read));
    EXPECT_EQ(read, Record("t", {{"a", std::uint32_t{1}}}));
    Record badTag;
    EXPECT_FALSE(persistence::json_deserialize(R"({"tag":5})", badTag));
    Record empty;
    EXPECT_TRUE(persistence::json_deserialize("{}", empty));
    EXPECT_EQ(empty, Record());
}

}  // namespace
