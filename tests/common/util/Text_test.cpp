/*
 * Checks small text and time helpers: lower case for ASCII, byte counts for display, random
 * identifiers, saving a text file, and clock and time zone values. Most compare fixed inputs with
 * fixed outputs. The random ones check form and range and draw often enough that every possible
 * value should turn up, and the time zone ones run in child processes because they change the
 * environment.
 */
#include "common/util/AsciiCase.h"
#include "common/util/FormatBytes.h"
#include "common/util/Identifiers.h"
#include "common/util/TextFile.h"
#include "common/util/Time.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

namespace common::util {
namespace {

// Only ASCII capitals change, whatever the locale: the bytes of UTF-8 text
// stay as they are.
TEST(AsciiCase, OnlyAsciiCapitalsBecomeSmall) {
    // The characters "@", "[", "`" and "{" sit directly beside the two ranges of letters, so a
    // range wrong by one would change them.
    const struct {
        const char* text;
        const char* lower;
    } cases[] = {
        {"", ""},
        {"Digest", "digest"},
        {"HTTPS://Example.COM", "https://example.com"},
        {"az@[`{09", "az@[`{09"},
        {"\xC3\x84rger \xC3\x9C", "\xC3\x84rger \xC3\x9C"},  // "Ärger Ü"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toLowerAscii(c.text), c.lower) << c.text;
    }
}

// A value stays in its unit until it reaches 1025 of it: 1049599 bytes are 1024.999 KB, and one
// byte more gives 1.001 MB. At most three decimals are shown, without trailing zeros. The largest
// number, just under 16384 PB, must read 16383.999 and not be rounded up.
TEST(FormatBytes, ChangesUnitBelow1025OfTheNext) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1024, "1024 B"},
        {1025, "1.001 KB"},
        {1100, "1.074 KB"},
        {1536, "1.5 KB"},
        {2048, "2 KB"},
        {1048576, "1024 KB"},
        {1049088, "1024.5 KB"},
        {1049599, "1024.999 KB"},
        {1049600, "1.001 MB"},
        {1572864, "1.5 MB"},
        {1ULL << 60, "1024 PB"},
        {~0ULL, "16383.999 PB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
    }
}

TEST(Identifiers, GuidIsVersionFourInCanonicalForm) {
    // The third group starts with the version, 4, and the fourth with the variant, one of 8, 9, a
    // or b.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string guid = generateGuid();
        EXPECT_TRUE(std::regex_match(guid, form)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Identifiers, NanoIdDrawsFromTheAlphabet) {
    EXPECT_EQ(std::string(nanoIdAlphabet), "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(generateNanoId(0, nanoIdAlphabet), "");
    std::set<char> used;
    for (int i = 0; i < 200; ++i) {
        const std::string id = generateNanoId(10, nanoIdAlphabet);
        ASSERT_EQ(id.size(), 10u);
        for (const char c : id) {
            ASSERT_NE(std::string(nanoIdAlphabet).find(c), std::string::npos);
            used.insert(c);
        }
    }
    // 2000 draws over 62 characters leave none out unless the draw is biased.
    EXPECT_EQ(used.size(), 62u);
    // With a single character to draw from, the result is known in advance.
    EXPECT_EQ(generateNanoId(5, "x"), "xxxxx");
}

TEST(Identifiers, RandomNumberStaysWithinBothEnds) {
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        const int n = generateRandomNumber(-2, 2);
        ASSERT_GE(n, -2);
        ASSERT_LE(n, 2);
        seen.insert(n);
    }
    // Both ends belong to the range, so -2 to 2 has five values, and 300 draws should meet each of
    // them.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(generateRandomNumber(7, 7), 7);
}

TEST(TextFile, ReplacesContentAndAddsNewline) {
    testsupport::TempDir dir;
    // The old content is longer than the new, so a write that did not cut the file would leave a
    // rest behind.
    const std::string path = dir.write("params.txt", "old content that is longer");
    EXPECT_TRUE(saveContentToFile(path, "new"));
    EXPECT_EQ(testsupport::readFile(path), "new\n");
    // Missing folders are not created; the failure is reported by the return value.
    EXPECT_FALSE(saveContentToFile(dir.file("missing/folder/file"), "x"));
    EXPECT_FALSE(saveContentToFile("", "x"));
}

TEST(Time, MillisecondsFollowTheSystemClock) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto now = getCurrentTimeInMSecs();
    EXPECT_GE(now, before);
    // The margin of five seconds leaves room for a slow machine but would expose a wrong unit.
    EXPECT_LT(now - before, 5000);
}

// The offset is read from the process's time zone, so each case runs in a
// child with TZ set.
TEST(Time, UtcOffsetKeepsMinutesOfHalfHourZones) {
    // In TZ the sign counts westwards, the reverse of the offset: "IST-5:30" lies east of UTC and
    // gives 5.5 * 3600 = 19800, while "NST3:30" gives -12600.
    const struct {
        const char* zone;
        std::int64_t offset;
    } cases[] = {{"UTC0", 0}, {"IST-5:30", 19800}, {"NST3:30", -12600}, {"CET-1", 3600}};
    for (const auto& c : cases) {
        // The child reports through its exit code, 0 for a match, and the parent's time zone stays
        // as it was.
        EXPECT_EXIT(
            {
                ::setenv("TZ", c.zone, 1);
                ::tzset();
                std::exit(getUtcOffsetSeconds() == c.offset ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.zone;
    }
}

// A date keeps the offset in force on that date, whatever the season now.
TEST(Time, UtcOffsetAtAMomentFollowsSummerTime) {
    // The rule sets summer time from the last Sunday in March to the last Sunday in October.
    // Asking for a January and a July date in the same run means that one of them is out of season
    // whenever the test runs.
    EXPECT_EXIT(
        {
            ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
            ::tzset();
            const bool winter = getUtcOffsetSecondsAt(1704067200) == 3600;  // 2024-01-01T00:00:00Z
            const bool summer = getUtcOffsetSecondsAt(1719792000) == 7200;  // 2024-07-01T00:00:00Z
            std::exit(winter && summer ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace common::util
