/*
 * Tests percent-encoding and decoding, and the writing and cutting out of queries and fragments.
 * Decoding is checked twice: with a table of chosen texts, and with the 65,536 possible pairs of
 * bytes after a "%", where a standard stream gives the expected result.
 */
#include "network/url/URLEncoding.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace network {
namespace {

TEST(EncodeURL, KeepsOnlyUnreservedBytes) {
    EXPECT_EQ(EncodeURL("a b/c~d"), "a%20b%2Fc~d");
    EXPECT_EQ(EncodeURL("AZaz09-._~"), "AZaz09-._~");
    // The length is given because the literal holds a zero byte, at which a string built from the
    // pointer alone would end.
    EXPECT_EQ(EncodeURL(std::string("+%\x00\x7F\x80\xFF", 6)), "%2B%25%00%7F%80%FF");
    EXPECT_EQ(EncodeURL("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(EncodeURL(""), "");
}

TEST(DecodeURL, DecodesPlusAndEscapesAndStopsAtABrokenEscape) {
    const struct {
        std::string text;
        bool ok;
        std::string out;
    } cases[] = {
        {"a+b%41", true, "a bA"},
        {"%4", false, ""},
        {"x%", false, "x"},
        {"ab%zz", false, "ab"},
        {"%2Gx", true, "\x02x"},
        {"%C3%a9", true, "\xC3\xA9"},
        {"%00", true, std::string(1, '\0')},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        // Old content must not survive, even on failure: "ab%zz" leaves "ab", which was decoded
        // before the broken escape.
        std::string out = "stale";
        EXPECT_EQ(DecodeURL(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
}

// The two bytes after "%" are read as a stream reads a hexadecimal number;
// every pair of bytes is checked against the stream itself.
TEST(DecodeURL, ReadsEveryEscapeAsAStreamReadsAHexadecimalNumber) {
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string digits{static_cast<char>(first), static_cast<char>(second)};
            std::istringstream stream(digits);
            int value = 0;
            // The stream skips leading blanks and takes a sign: "-1" reads as -1, whose low eight
            // bits make the expected byte 0xFF.
            stream >> std::hex >> value;
            std::string out;
            // The "z" behind the pair shows that decoding goes on right after the two bytes, even
            // where only the first was a digit.
            const bool ok = DecodeURL("%" + digits + "z", out);
            ASSERT_EQ(ok, !stream.fail()) << first << " " << second;
            if (ok) {
                ASSERT_EQ(out, std::string({static_cast<char>(value & 0xFF), 'z'})) << first << " " << second;
            }
        }
    }
}

TEST(QueryText, PairsAreEncodedAndABareNameHasNoEquals) {
    std::ostringstream pair;
    EncodeQueryStringPair(pair, "q", "");
    EXPECT_EQ(pair.str(), "q");

    std::ostringstream target;
    // Path and fragment are written as they come, so "%20" isn't encoded again and "f%" keeps its
    // bare "%"; names and values are encoded.
    EncodeHTTPGetString(target, "/a%20b", {{"k y", "v&w"}, {"e", ""}}, "f%");
    EXPECT_EQ(target.str(), "/a%20b?k%20y=v%26w&e#f%");

    std::ostringstream empty;
    EncodeHTTPGetString(empty, "", {}, "");
    EXPECT_EQ(empty.str(), "");
}

TEST(QueryText, QueryAndFragmentOfAURLText) {
    EXPECT_EQ(GetQueryStringFromURL("/p?a=1#f?x"), "a=1");
    EXPECT_EQ(GetFragmentFromURL("/p?a=1#f?x"), "f?x");
    EXPECT_EQ(GetQueryStringFromURL("/p#f?x"), "x");
    EXPECT_EQ(GetQueryStringFromURL("/p"), "");
    EXPECT_EQ(GetFragmentFromURL("/p?a"), "");
    EXPECT_EQ(GetQueryStringFromURL("?"), "");
    EXPECT_EQ(GetFragmentFromURL("#"), "");
}

}  // namespace
}  // namespace network
