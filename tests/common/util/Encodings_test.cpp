/*
 * Checks the text encodings with fixed pairs of input and output: Base64, hexadecimal, percent
 * encoding and the conversion between UTF-8 and wide strings. The several Base64 encoders run over
 * the same table and must agree, and the decoder must lead back to the input bytes. Bad input is
 * treated differently by kind: Base64 decoding throws, while the UTF conversions skip what they
 * cannot convert.
 */
#include "common/util/Base64.h"
#include "common/util/Hex.h"
#include "common/util/UrlEncoding.h"
#include "common/util/Utf.h"

#include <boost/archive/iterators/dataflow_exception.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common::util {
namespace {

// Each char becomes an unsigned byte, so '\xff' turns into 255 even where char is signed.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// One byte left over gives two fill characters, two give one, none gives none. "A" is 0x41, or
// 01000001: its first six bits are 16, "Q", and the last two padded with zeros are 16 again, hence
// "QQ==".
TEST(Base64, EncodesWithFillChosenBySizeModuloThree) {
    const struct {
        std::string input;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toBase64(c.input), c.encoded);
        EXPECT_EQ(base64Encode(bytesOf(c.input)), c.encoded);
        EXPECT_EQ(conversion::Base64Encode(c.input), c.encoded);
        core::NonInitializingBuffer<std::uint8_t> buffer;
        const auto bytes = bytesOf(c.input);
        buffer.assign_from_range(bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(conversion::Base64Encode(buffer), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), bytes) << c.encoded;
    }
}

// Bits that do not fill a byte are dropped: "QUI" carries 18 bits, which makes two bytes and
// leaves 2 bits over. Fill without data decodes to nothing.
TEST(Base64, DecodesWithoutFillAndIgnoresLoneFill) {
    const struct {
        std::string encoded;
        std::string decoded;
    } cases[] = {
        {"QUI", "AB"}, {"QQ", "A"}, {"=", ""}, {"==", ""}, {"", ""}, {"QUJDRA", "ABCD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Decode(c.encoded), bytesOf(c.decoded)) << c.encoded;
    }
}

// White space, line ends and the "-" and "_" of the URL alphabet are all refused. "QUJDR" and "Q"
// end in a single character beyond a group of four, whose 6 bits cannot make a byte.
TEST(Base64, RejectsCharactersOutsideTheAlphabetAndDanglingCharacter) {
    for (const std::string bad : {"QU I", "QUI\n", "QU-I", "QU_I", "QU\xc3\xa9", "QUJDR", "Q"}) {
        try {
            base64Decode(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const boost::archive::iterators::dataflow_exception& e) {
            EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
        }
    }
}

// Each wide character takes four bytes, lowest first: U+1F600 becomes 00 F6 01 00.
TEST(Base64, WideTextIsEncodedAsUtf32LittleEndian) {
    EXPECT_EQ(toBase64(std::wstring(L"A")), base64Encode(std::vector<std::uint8_t>{0x41, 0, 0, 0}));
    const auto decoded = base64Decode(toBase64(std::wstring(L"\u00e9\U0001F600")));
    EXPECT_EQ(decoded, (std::vector<std::uint8_t>{0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0}));
}

TEST(Hex, WritesHighDigitFirstAndSingleByteAsLowDigit) {
    EXPECT_EQ(toHex(std::vector<std::uint8_t>{0x0F, 0xA0}), "0fa0");
    EXPECT_EQ(toHex(std::vector<std::uint8_t>{}), "");
    // The overload for one byte gives only the low digit: 0xAB becomes "b", not "ab".
    EXPECT_EQ(toHex(std::uint8_t{0xAB}), "b");
    EXPECT_EQ(conversion::StringToHex(std::string("\x0f\xa0", 2), true), "0FA0");
    EXPECT_EQ(conversion::StringToHex(std::string("\x0f\xa0", 2), false), "0fa0");
}

// encodeUrl leaves nothing as it is, so even plain letters come out as percent codes.
TEST(UrlEncoding, EncodesEveryByteIncludingNonAscii) {
    EXPECT_EQ(encodeUrl("a b"), "%61%20%62");
    EXPECT_EQ(encodeUrl(""), "");
    EXPECT_EQ(encodeUrl("\xc3\xa9/"), "%C3%A9%2F");
}

TEST(UrlEncoding, ComponentsKeepOnlyUnreservedCharacters) {
    EXPECT_EQ(encodeUrlComponent("aZ09-._~"), "aZ09-._~");
    // Line ends, "&" and "=" are encoded, so a value cannot start a new header line or a new
    // parameter.
    EXPECT_EQ(encodeUrlComponent("abc HTTP/1.1\r\nX: y&z=1+%"), "abc%20HTTP%2F1.1%0D%0AX%3A%20y%26z%3D1%2B%25");
    EXPECT_EQ(encodeUrlComponent("\xc3\xa9"), "%C3%A9");
}

TEST(Utf, RoundTripsAndSkipsWhatCannotBeEncoded) {
    const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
    const std::wstring wide = toWideString(utf8);
    EXPECT_EQ(wide, (std::wstring{L'a', 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(toString(wide), utf8);

    // 0xD800 is half of a surrogate pair and 0x110000 is one past the last Unicode character, so
    // neither has a UTF-8 form.
    EXPECT_EQ(toString(std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b'}),
              "ab");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of \xff.
    // The text ends in the first two bytes of a three-byte character, which are dropped.
    EXPECT_EQ(toWideString("a\xff" "b\xe2\x82"), L"ab");
}

}  // namespace
}  // namespace common::util
