#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/logging/JsonLogEvent.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

namespace {

TEST(ForeignText, ControlCharactersAreShownAndBackslashesDoubledForTheLogger) {
    const struct {
        const char* name;
        std::string text;
        std::string forLog;  // foreignTextForLog
        std::string shown;   // foreignTextShown
    } cases[] = {
        {"plain", "Front desk \"1\"", "Front desk \"1\"", "Front desk \"1\""},
        {"line end and escape", "a\nb\x1b[2J", "a^Jb^[[2J", "a^Jb^[[2J"},
        {"delete and null", std::string("x\x7fy\0z", 5), "x^?y^@z", "x^?y^@z"},
        {"backslashes", "B\\u00fcro \\\"1\\\"", "B\\\\u00fcro \\\\\"1\\\\\"", "B\\u00fcro \\\"1\\\""},
        {"0x1c, whose caret form ends in a backslash", "a\x1c", "a^\\\\", "a^\\"},
        {"letters beyond ASCII", "B\xC3\xBCro", "B\xC3\xBCro", "B\xC3\xBCro"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::foreignTextForLog(c.text), c.forLog) << c.name;
        EXPECT_EQ(common::foreignTextShown(c.text), c.shown) << c.name;
    }
}

// A device name as it arrived, escapes and all, through the logger and then
// through the record's JSON form to the logger process (masked once more on
// the way): every backslash is still there, as one of a pair.
TEST(ForeignText, ABackslashOfOutsideTextReachesTheSinksAndTheJsonForm) {
    testsupport::LogCapture capture(common::ILogger::Level::Info);
    const std::string arrived = "B\\u00fcro-Mac \\\"1\\\"";
    const auto logger = common::ILogger::create("Device");
    logger->info("device name: '%s', json {\\\"a\\\":1}", common::foreignTextForLog(arrived).c_str());
    capture.stop();
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 1u);
    // A lone backslash of our own still goes, as the escape it is.
    const std::string expected = "device name: 'B\\\\u00fcro-Mac \\\\\"1\\\\\"', json {\"a\":1}";
    EXPECT_EQ(records[0]._message, expected);
    EXPECT_EQ(common::JsonLogEvent(records[0], "S-1").message, expected);
}

}  // namespace
