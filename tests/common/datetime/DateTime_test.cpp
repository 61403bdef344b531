/*
 * Tests CDateTime's conversions: from HTTP date text and from seconds since 1970 into a time, and
 * from a time to ISO 8601 text. Input that is no valid date, or lies past the year 9999, gives a
 * not-a-date-time value instead of an exception, so callers have to ask IsNotADateTime(). Checks
 * against the current time allow for the clock moving on.
 */
#include "common/datetime/DateTime.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace datetime {
namespace {

TEST(DateTime, ParsesCanonicalHttpDates) {
    const struct {
        const char* text;
        const char* iso;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37"},
        // The weekday is not checked against the date (1 January 2021 was a Friday).
        {"Thu, 01 Jan 2021 10:00:00 GMT", "2021-01-01T10:00:00"},
        {"Tue, 29 Feb 2000 23:59:59 GMT; path=/", "2000-02-29T23:59:59"},
        {"  Wed, 31 Dec 9999 23:59:59 GMT", "9999-12-31T23:59:59"},
    };
    // Leading blanks and text after GMT are accepted, as the last two rows show.
    for (const auto& c : cases) {
        EXPECT_EQ(CDateTime::FromRFC1123(c.text).ToISO8601(), c.iso) << c.text;
    }
}

TEST(DateTime, RejectsOtherFormsAndImpossibleDates) {
    for (const char* text : {
             "",
             "Sunday, 06-Nov-94 08:49:37 GMT",  // RFC 850
             "Sun Nov  6 08:49:37 1994",        // asctime
             "Sun, 06 Nov 1994 08:49:37",       // no GMT
             "Sun, 31 Feb 2021 08:49:37 GMT",
             "Mon, 29 Feb 2021 08:49:37 GMT",
             "Sun, 06 Nov 1399 08:49:37 GMT",
             "Sun, 06 Xyz 1994 08:49:37 GMT",
         }) {
        // 1399 fails because Boost's calendar starts at 1400, and 29 February 2021 because 2021 is
        // no leap year.
        EXPECT_TRUE(CDateTime::FromRFC1123(text).IsNotADateTime()) << text;
    }
}

TEST(DateTime, SecondsSinceEpochAndIsoText) {
    EXPECT_EQ(CDateTime::FromSecondsSince1970(0).ToISO8601(), "1970-01-01T00:00:00");
    EXPECT_EQ(CDateTime::FromSecondsSince1970(86399).ToISO8601(), "1970-01-01T23:59:59");
    // 253402300799 is the last second of the year 9999; one more leaves the range of Boost's
    // dates, as does the largest 64-bit value.
    EXPECT_EQ(CDateTime::FromSecondsSince1970(253402300799ULL).ToISO8601(), "9999-12-31T23:59:59");
    EXPECT_TRUE(CDateTime::FromSecondsSince1970(253402300800ULL).IsNotADateTime());
    EXPECT_TRUE(CDateTime::FromSecondsSince1970(~0ULL).IsNotADateTime());

    CDateTime value;
    EXPECT_EQ(value.ToISO8601(), "not-a-date-time");
    value.SetSecondsSince1970(1615107900);
    EXPECT_EQ(value.ToISO8601(), "2021-03-07T09:05:00");
    // A fraction is printed with six digits, and left out when it is zero.
    const CDateTime quarter(value.Time() + boost::posix_time::milliseconds(250));
    EXPECT_EQ(quarter.ToISO8601(), "2021-03-07T09:05:00.250000");
    EXPECT_EQ(CDateTime(boost::posix_time::ptime(boost::posix_time::pos_infin)).ToISO8601(), "+infinity");
    EXPECT_EQ(CDateTime(boost::posix_time::ptime(boost::posix_time::neg_infin)).ToISO8601(), "-infinity");
}

TEST(DateTime, NowComparesWithNearbyExpiries) {
    const CDateTime now = CDateTime::Now();
    EXPECT_LT(now, CDateTime(now.Time() + boost::posix_time::seconds(1)));
    EXPECT_GT(now, CDateTime(now.Time() - boost::posix_time::seconds(1)));
    const auto sinceEpoch = now.Time() - CDateTime::FromSecondsSince1970(0).Time();
    // Five seconds of tolerance, because the two clock readings are taken at different moments.
    EXPECT_NEAR(static_cast<double>(sinceEpoch.total_seconds()), static_cast<double>(std::time(nullptr)), 5.0);
}

}  // namespace
}  // namespace datetime
