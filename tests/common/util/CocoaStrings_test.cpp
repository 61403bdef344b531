/*
 * Checks the conversions between standard strings and the platform's string, array and number
 * objects. Texts go from UTF-8 and from wide characters into platform strings and come back in the
 * other form, so that each direction is tested against the other. The remaining cases are nil,
 * invalid UTF-8, embedded zeros and numbers too large for the target type.
 */
#include "common/util/CocoaStrings.h"

#include <gtest/gtest.h>

namespace common::util {
namespace {

TEST(CocoaStrings, NilGivesEmptyTexts) {
    const macos::NSStringRef nil;
    EXPECT_EQ(toWideString(nil), L"");
    EXPECT_EQ(toString(nil), "");
    EXPECT_EQ(conversion::cfstring_to_string(nil), "");
    EXPECT_EQ(conversion::cfstring_to_wstring(nil), L"");
    EXPECT_EQ(conversion::cfnumber_to_int(nullptr), 0);
    EXPECT_EQ(conversion::cfnumber_to_short(nullptr), 0);
    // The byte 0xFF occurs in no valid UTF-8, so no string can be made and the result is null
    // rather than an empty string.
    EXPECT_EQ(toCocoaString(std::string("\xFF")), nullptr);
}

TEST(CocoaStrings, TextsRoundTripThroughThePlatformStrings) {
    const struct {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        // Three UTF-8 bytes per character: the converter's buffer must hold them all.
        {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", L"\u4E2D\u6587\u5B57"},
        // Beyond the basic plane: two units of the string's length, one wide character.
        {"a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x81", L"a\U0001F600b\U0001F601"},
    };
    for (const auto& c : cases) {
        const auto fromNarrow = toCocoaString(std::string(c.utf8));
        const auto fromWide = toCocoaString(std::wstring(c.wide));
        ASSERT_NE(fromNarrow, nullptr) << c.utf8;
        ASSERT_NE(fromWide, nullptr) << c.utf8;
        // The readings are crossed on purpose: the string made from wide text is read as UTF-8,
        // and the one made from UTF-8 is read as wide text.
        EXPECT_EQ(toString(fromWide), c.utf8);
        EXPECT_EQ(toWideString(fromNarrow), c.wide);
        EXPECT_EQ(conversion::cfstring_to_string(fromWide), c.utf8);
        EXPECT_EQ(conversion::cfstring_to_wstring(fromNarrow), c.wide) << c.utf8;
    }
}

TEST(CocoaStrings, CStringConversionStopsAtAZeroCharacter) {
    // The length 5 is given because the literal alone would end at its zero. The narrow conversion
    // stops there and gives "ab", while the wide one keeps all five characters.
    const auto string = toCocoaString(std::wstring(L"ab\0cd", 5));
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(conversion::cfstring_to_string(string), "ab");
    EXPECT_EQ(conversion::cfstring_to_wstring(string), std::wstring(L"ab\0cd", 5));
}

TEST(CocoaStrings, ArraysKeepOrderAndEveryPosition) {
    // "\xC3" is a lead byte without its continuation. Its place must hold an empty string, neither
    // null nor skipped, or "three" would move to index 1.
    const auto array = toStringArray({"one", "\xC3", "three"});
    ASSERT_EQ(array->size(), 3u);
    EXPECT_EQ(toString((*array)[0]), "one");
    ASSERT_NE((*array)[1], nullptr);
    EXPECT_EQ(toString((*array)[1]), "");
    EXPECT_EQ(toString((*array)[2]), "three");
}

TEST(CocoaStrings, NumbersThatDoNotFitReadAsZero) {
    EXPECT_EQ(conversion::cfnumber_to_int(macos::CFNumber::create(std::int64_t{-123456})), -123456);
    EXPECT_EQ(conversion::cfnumber_to_short(macos::CFNumber::create(std::int64_t{-32768})), -32768);
    // 40000 is above the largest short, 32767. Cutting it to 16 bits would give -25536; the
    // conversion must give 0 instead.
    EXPECT_EQ(conversion::cfnumber_to_short(macos::CFNumber::create(std::int64_t{40000})), 0);
    EXPECT_EQ(conversion::cfnumber_to_int(macos::CFNumber::create(std::int64_t{1} << 40)), 0);
}

}  // namespace
}  // namespace common::util
