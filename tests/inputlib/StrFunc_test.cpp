// The bounded text functions: UTF-8 in the forms of RFC 2279 against iconv,
// "?" for bad bytes, pattern replacement, and the bounded-output convention.
#include "inputlib/ZQXStrFunc.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string encode(const std::wstring& text) {
    const std::uint64_t needed = ZQXStrEncodeUTF8(nullptr, 0, text.data(), text.size());
    std::string out(needed, '\0');
    const std::uint64_t written = ZQXStrEncodeUTF8(&out[0], out.size(), text.data(), text.size());
    EXPECT_EQ(written + 1, needed);
    out.resize(written);
    return out;
}

std::wstring decode(const std::string& text) {
    const std::uint64_t needed = ZQXStrDecodeUTF8(nullptr, 0, text.data(), text.size());
    std::wstring out(needed, L'\0');
    const std::uint64_t written = ZQXStrDecodeUTF8(&out[0], out.size(), text.data(), text.size());
    EXPECT_EQ(written + 1, needed);
    out.resize(written);
    return out;
}

TEST(InHouseUtf8, FormsOfOneToSixBytes) {
    const struct {
        std::uint32_t character;
        std::string bytes;
    } table[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},  // a surrogate, encoded like any value
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x110000, "\xF4\x90\x80\x80"},  // above Unicode, still encoded
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const auto& row : table) {
        const std::wstring text(1, static_cast<wchar_t>(row.character));
        EXPECT_EQ(encode(text), row.bytes) << std::hex << row.character;
        EXPECT_EQ(decode(row.bytes), text) << std::hex << row.character;
    }
}

TEST(InHouseUtf8, BadBytesBecomeQuestionMarks) {
    const struct {
        std::string bytes;
        std::wstring text;
    } table[] = {
        {"\xC3", L"?"},
        {"\xC3\x41", L"?A"},
        {"\x80\xBF", L"??"},
        {"\xFE\xFF", L"??"},
        {"\xE2\x82", L"??"},  // cut short: no form fits, one byte at a time
        {"a\xF0\x9F\x98", L"a???"},
        // Overlong forms are taken as they come.
        {std::string("\xC0\x80", 2), std::wstring(1, L'\0')},
        {"\xE0\x80\xAF", L"/"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(decode(row.bytes), row.text);
    }
    EXPECT_EQ(ZQXStrDecodeANSI(nullptr, 0, "\xC3\xA9", ZQX_NPOS), 2u);
}

TEST(InHouseUtf8, BoundedOutputKeepsWholeCharacters) {
    char narrow[8];
    // "a" fits, the euro's three bytes do not: the output ends before it,
    // and the result is the full length plus one.
    EXPECT_EQ(ZQXStrEncodeUTF8(narrow, 4, L"a\u20ACb", ZQX_NPOS), 6u);
    EXPECT_STREQ(narrow, "a");
    EXPECT_EQ(ZQXStrEncodeUTF8(narrow, 5, L"a\u20AC", ZQX_NPOS), 4u);
    EXPECT_STREQ(narrow, "a\xE2\x82\xAC");
    EXPECT_EQ(ZQXStrEncodeUTF8(nullptr, 0, nullptr, ZQX_NPOS), 1u);
    EXPECT_EQ(ZQXStrEncodeANSI(narrow, sizeof(narrow), L"xyz", 2), 2u);
    EXPECT_STREQ(narrow, "xy");
    wchar_t wide[4];
    EXPECT_EQ(ZQXStrDecodeUTF8(wide, 3, "abc", ZQX_NPOS), 4u);
    EXPECT_STREQ(wide, L"ab");
    EXPECT_EQ(ZQXStrLen(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(ZQXStrLen(L"\u20AC\u20AC"), 2u);
}

// Every code point up to U+10FFFF: ours against iconv, both ways.
TEST(InHouseUtf8, EveryCodePointAgreesWithIconv) {
    std::vector<std::uint32_t> scalars;
    for (std::uint32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            scalars.push_back(c);
        }
    }
    const std::wstring text(scalars.begin(), scalars.end());
    const std::string ours = encode(text);

    iconv_t converter = ::iconv_open("UTF-8", "UTF-32LE");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::string reference(text.size() * 4, '\0');
    char* in = reinterpret_cast<char*>(const_cast<std::uint32_t*>(scalars.data()));
    std::size_t inLeft = scalars.size() * sizeof(std::uint32_t);
    char* out = &reference[0];
    std::size_t outLeft = reference.size();
    const std::size_t converted = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    ASSERT_NE(converted, static_cast<std::size_t>(-1));
    reference.resize(reference.size() - outLeft);

    ASSERT_EQ(ours.size(), reference.size());
    EXPECT_TRUE(ours == reference);
    EXPECT_TRUE(decode(reference) == text);

    // Surrogates are no scalar values for iconv; ours keep them.
    for (std::uint32_t c = 0xD800; c <= 0xDFFF; ++c) {
        const std::wstring one(1, static_cast<wchar_t>(c));
        ASSERT_EQ(decode(encode(one)), one);
    }
}

TEST(InHouseReplace, EveryOccurrenceLeftToRight) {
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    } table[] = {
        {"line\r\n", "\r\n", "", "line"},
        {"a\r\nb\r\n", "\r\n", "", "ab"},
        {"a\rb\nc\n\r", "\r\n", "", "a\rb\nc\n\r"},  // lone CR and LF stay
        {"aaa", "aa", "b", "ba"},                      // no overlaps
        {"xyz", "xyz", "", ""},
        {"ab", "abc", "-", "ab"},
        {"abc", "", "-", "abc"},  // an empty pattern occurs nowhere
    };
    for (const auto& row : table) {
        char out[32];
        const std::uint64_t result =
            ZQXStrReplace(out, sizeof(out), row.text, ZQX_NPOS, row.pattern, ZQX_NPOS, row.replacement, ZQX_NPOS);
        EXPECT_STREQ(out, row.expected) << row.text;
        EXPECT_EQ(result, std::string(row.expected).size()) << row.text;
    }
    char out[4] = "zzz";
    EXPECT_EQ(ZQXStrReplace(out, sizeof(out), "", ZQX_NPOS, "a", ZQX_NPOS, "b", ZQX_NPOS), 0u);
    EXPECT_STREQ(out, "");
}

TEST(InHouseReplace, TooSmallOutputEndsBeforeTheFirstPieceThatDoesNotFit) {
    char out[6];
    // Pieces "aa", "--", "bb", "--", "cc": the third no longer fits.
    EXPECT_EQ(ZQXStrReplace(out, sizeof(out), "aaXbbXcc", ZQX_NPOS, "X", 1, "--", 2), 11u);
    EXPECT_STREQ(out, "aa--");
    EXPECT_EQ(ZQXStrReplace(nullptr, 0, "aaXbbXcc", ZQX_NPOS, "X", 1, "--", 2), 11u);
    // A replacement that does not fit whole is left out whole.
    EXPECT_EQ(ZQXStrReplace(out, sizeof(out), "abcdX", ZQX_NPOS, "X", 1, "--", 2), 7u);
    EXPECT_STREQ(out, "abcd");
}

}  // namespace
