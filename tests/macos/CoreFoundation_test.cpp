/*
 * Checks strings and numbers at the edges of their conversions: broken input gives null, buffers
 * are filled only up to a whole character, and a number read into a type that cannot hold it
 * reports the loss. Expected sizes are worked out by hand from the UTF-8, UTF-16 and UTF-32 forms
 * of short texts.
 */
#include "macos/CoreFoundation.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using macos::CFString;
using macos::StringEncoding;

TEST(CoreFoundation, StringsFromUtf8AreNilForNullOrBrokenText) {
    EXPECT_EQ(CFString::createWithUTF8(nullptr), nullptr);
    // C3 opens a two-byte sequence whose second byte is missing.
    EXPECT_EQ(CFString::createWithUTF8("\xC3"), nullptr);
    EXPECT_EQ(CFString::createWithUTF8("\xED\xA0\x80"), nullptr);  // a surrogate
    const auto empty = CFString::createWithUTF8("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length(), 0u);
}

TEST(CoreFoundation, LengthCountsUtf16UnitsAndConversionsRoundTrip) {
    // a, e-acute, a CJK character, an emoji outside the basic plane.
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    const auto string = CFString::createWithUTF8(text.c_str());
    ASSERT_NE(string, nullptr);
    // One unit for each of the first three characters and a surrogate pair for the emoji: 3 + 2 =
    // 5.
    EXPECT_EQ(string->length(), 5u);
    EXPECT_EQ(string->utf8String(), text);
    const std::string utf32 = string->bytesUsingEncoding(StringEncoding::UTF32LE);
    // Four characters of 4 bytes make 16. The length is given because the text contains zero
    // bytes.
    EXPECT_EQ(utf32, std::string("a\0\0\0\xE9\0\0\0\x2D\x4E\0\0\x00\xF6\x01\0", 16));
    const auto back = CFString::createWithBytes(utf32.data(), utf32.size(), StringEncoding::UTF32LE);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->utf8String(), text);

    // Three bytes are not a whole number of 4-byte units.
    EXPECT_EQ(CFString::createWithBytes("abc", 3, StringEncoding::UTF32LE), nullptr);
    // Read in little-endian order this is 0x110000, one past the last code point, 0x10FFFF.
    const char beyond[] = {0x00, 0x00, 0x11, 0x00};
    EXPECT_EQ(CFString::createWithBytes(beyond, 4, StringEncoding::UTF32LE), nullptr);
}

TEST(CoreFoundation, GetBytesStopsAtWholeCharactersAndCStringNeedsRoom) {
    // The literal is split because the b would otherwise be read as another hex digit of the
    // escape before it.
    const auto string = CFString::createWithUTF8("a\xE4\xB8\xAD" "b");
    char buffer[16] = {};
    std::size_t used = 0;
    // The second character needs 3 bytes and only 2 are left after the a, so one character and one
    // byte are reported.
    EXPECT_EQ(string->getBytes(StringEncoding::UTF8, buffer, 3, &used), 1u);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(string->getBytes(StringEncoding::UTF8, buffer, 16, &used), 3u);
    EXPECT_EQ(used, 5u);

    EXPECT_EQ(CFString::maximumSizeForEncoding(3, StringEncoding::UTF8), 9u);
    // The text takes 1 + 3 + 1 = 5 bytes and the terminating zero needs a sixth.
    EXPECT_FALSE(string->getCString(buffer, 5, StringEncoding::UTF8));
    EXPECT_TRUE(string->getCString(buffer, 6, StringEncoding::UTF8));
    EXPECT_STREQ(buffer, "a\xE4\xB8\xAD" "b");
}

TEST(CoreFoundation, NumbersReportLossyReads) {
    int asInt = 0;
    short asShort = 0;
    EXPECT_TRUE(macos::CFNumber::create(std::int64_t{1234})->getValue(macos::CFNumberType::Int, &asInt));
    EXPECT_EQ(asInt, 1234);
    EXPECT_FALSE(macos::CFNumber::create(std::int64_t{70000})->getValue(macos::CFNumberType::Short, &asShort));
    EXPECT_TRUE(macos::CFNumber::create(std::int64_t{-7})->getValue(macos::CFNumberType::Short, &asShort));
    EXPECT_EQ(asShort, -7);
    // The loss is reported, but the truncated value is still written.
    EXPECT_FALSE(macos::CFNumber::create(2.5)->getValue(macos::CFNumberType::Int, &asInt));
    EXPECT_EQ(asInt, 2);
}

}  // namespace
