/*
 * Byte counts and times are formatted as text and compared with exact strings. The time tests fix
 * both the zone and the preferred languages first, since the result depends on both.
 */
#include "macos/Formatters.h"
#include "macos/PreferredLanguages.h"

#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace macos {
namespace {

// Units step by 1000, and rounding comes before the choice of unit: 999499 is 999.499 KB and shows
// as 999 KB, while 999500 would round to 1000 KB and becomes 1 MB.
TEST(ByteCountFormatter, FileStyleInDecimalUnits) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {999, "999 bytes"},          {1000, "1 KB"},
        {2048, "2 KB"},          {999499, "999 KB"},      {999500, "1 MB"},            {1500000, "1.5 MB"},
        {4294967296, "4.29 GB"}, {5368709120, "5.37 GB"}, {1100000000000, "1.1 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(byteCountFileStyle(c.bytes), c.text) << c.bytes;
    }
}

TEST(DateFormatter, ShortTimeInTheLocalZoneAndTheUsersLocale) {
    // POSIX zone strings count west as positive, so -2 means two hours east of UTC.
    testsupport::ScopedTimeZone zone("XST-2");
    const auto shortTime = [] {
        DateFormatter formatter;
        formatter.setTimeStyle(DateFormatter::Style::Short);
        formatter.setDateStyle(DateFormatter::Style::None);
        return formatter;
    };
    // 2023-11-14 22:13:20 UTC, 00:13 two hours east.
    const double moment = 1700000000.123;
    const struct {
        const char* language;
        const char* text;
    } cases[] = {{"en-US", "12:13 AM"}, {"en", "12:13 AM"}, {"de-DE", "00:13"}, {"en-GB", "00:13"}};
    for (const auto& c : cases) {
        setPreferredLanguages({c.language});
        EXPECT_EQ(shortTime().stringFromDate(moment), c.text) << c.language;
    }
    setPreferredLanguages({"en-US"});
    const DateFormatter english = shortTime();
    // 13 hours after 00:13 local time is 13:13.
    EXPECT_EQ(english.stringFromDate(1700000000 + 13 * 3600), "1:13 PM");
    // A formatter keeps the locale it was made in.
    setPreferredLanguages({"de"});
    EXPECT_EQ(english.stringFromDate(moment), "12:13 AM");
    // The languages are shared state, so they are reset for the tests that follow.
    resetPreferredLanguages();

    DateFormatter withDate;
    withDate.setTimeStyle(DateFormatter::Style::Short);
    withDate.setDateStyle(DateFormatter::Style::Short);
    // With a date style set, the result is empty rather than the time alone.
    EXPECT_EQ(withDate.stringFromDate(moment), "");
}

}  // namespace
}  // namespace macos
