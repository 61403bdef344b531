/*
 * Checks the text line, the stored milliseconds and the date of records built directly, with no
 * logger running.
 */
#include "common/logging/ILoggerSink.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

using common::ILoggerSink;
using Level = common::ILogger::Level;

// The main-thread flag is false, so the line shows the thread id instead of the word Main.
ILoggerSink::Record makeRecord(std::int64_t epochMillis, Level level, const std::string& app,
                               const std::string& facility, const std::string& threadId = "0x7f3a12") {
    return ILoggerSink::Record(ILoggerSink::TimePoint(std::chrono::milliseconds(epochMillis)), "4242", threadId, false,
                               level, app, facility, "text", common::metrics::Record());
}

TEST(LogRecord, LineColumnsForUnusualValues) {
    // In a POSIX zone string the sign is reversed: "XST-2" lies two hours east of UTC, so 12:03
    // UTC prints as 14:03.
    testsupport::ScopedTimeZone zone("XST-2");
    struct Case {
        Level level;
        std::string app;
        std::string facility;
        std::string threadId;
        std::string line;
    };
    // Level 7 lies one past None. Thread ids get upper case and at least eight digits, and an
    // empty one counts as zero. Names longer than their column, 9 for the application and 23 for
    // the facility, are printed whole and push the rest to the right.
    const std::vector<Case> cases = {
        {static_cast<Level>(7), "Service", "F", "0x7f3a12",
         "[ 2021-06-01 14:03:07.045 ][ 4242 ][   0x007F3A12   ][ Unknown ][  Service  ][            F            ] - text"},
        {Level::Warning, "SecondSvc1", "AFacilityLongerThanTwentyThree", "0xabcdef0123",
         "[ 2021-06-01 14:03:07.045 ][ 4242 ][  0xABCDEF0123  ][ Warning ][ SecondSvc1 ][ "
         "AFacilityLongerThanTwentyThree ] - text"},
        {Level::None, "", "", "",
         "[ 2021-06-01 14:03:07.045 ][ 4242 ][   0x00000000   ][ None    ][           ][                         ] - text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeRecord(1622548987045, c.level, c.app, c.facility, c.threadId).toString(23), c.line);
    }
}

TEST(LogRecord, EpochMillisAreTruncatedFromTheMicroseconds) {
    const ILoggerSink::Record record(ILoggerSink::TimePoint(std::chrono::microseconds(1622548987045999)), "1", "0x1",
                                     false, Level::Info, "A", "F", "m", common::metrics::Record());
    EXPECT_EQ(record._epochMillis, 1622548987045u);
}

TEST(LogRecord, FormattedDateIsUtcWithThreeDigitMillis) {
    // With a zone two hours off, a date made from local time would show 14 instead of 12.
    testsupport::ScopedTimeZone zone("XST-2");
    EXPECT_EQ(makeRecord(1622548987045, Level::Info, "A", "F").formattedDate(), "2021-06-01T12:03:07.045Z");
    // 7 and 70 milliseconds would both look wrong without padding: they must give .007 and .070.
    EXPECT_EQ(makeRecord(1622548987007, Level::Info, "A", "F").formattedDate(), "2021-06-01T12:03:07.007Z");
    EXPECT_EQ(makeRecord(1622548987070, Level::Info, "A", "F").formattedDate(), "2021-06-01T12:03:07.070Z");
    EXPECT_EQ(makeRecord(0, Level::Info, "A", "F").formattedDate(), "1970-01-01T00:00:00.000Z");
}

}  // namespace
