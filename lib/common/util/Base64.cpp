/*
 * Turns bytes into Base64 text and back, keeping no state between calls. Every encoder ends in the
 * one taking a pointer and a size, which maps three bytes to four characters; the functions in the
 * conversion namespace only forward to it. Decoding looks characters up in a table built at
 * compile time from the encoder's own alphabet, so the two directions cannot disagree.
 */
#include "common/util/Base64.h"

#include <boost/archive/iterators/dataflow_exception.hpp>

#include <array>

namespace common::util {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Must stay negative: the decoder ORs several looked-up values together, and the sign bit of the
// result then tells whether one of them was invalid.
constexpr std::int8_t kInvalid = -1;

// Six-bit values of the characters; "=" counts as 0 so that fill inside the
// text decodes the way it always has.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) {
        value = kInvalid;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    table[static_cast<unsigned char>('=')] = 0;
    return table;
}

constexpr std::array<std::int8_t, 256> kDecodeTable = makeDecodeTable();

[[noreturn]] void throwInvalidCharacter() {
    throw boost::archive::iterators::dataflow_exception(
        boost::archive::iterators::dataflow_exception::invalid_base64_character);
}

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string text;
    // Rounds up to whole groups, so the writes through the raw pointer below stay inside the text:
    // 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.resize((size + 2) / 3 * 4);
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        *out++ = kAlphabet[(group >> 18) & 0x3F];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = kAlphabet[(group >> 6) & 0x3F];
        *out++ = kAlphabet[group & 0x3F];
    }
    const std::size_t rest = size - i;
    if (rest != 0) {
        // One or two bytes are left over; the missing low bits stay zero and "=" fills the group
        // up to four characters. The single byte 0x4D gives "TQ==".
        std::uint32_t group = std::uint32_t{data[i]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{data[i + 1]} << 8;
        }
        *out++ = kAlphabet[(group >> 18) & 0x3F];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    return text;
}

std::string base64Encode(const std::vector<std::uint8_t>& data) {
    return base64Encode(data.data(), data.size());
}

std::string toBase64(const std::string& text) {
    return base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string toBase64(const std::wstring& text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 4);
    for (const wchar_t c : text) {
        const auto value = static_cast<std::uint32_t>(c);
        // Shifting fixes the byte order whatever the machine's own: L'A' becomes 41 00 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    return base64Encode(bytes);
}

std::vector<std::uint8_t> base64Decode(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // Counts only the "=" at the very end, two at most; these bytes are cut off after decoding.
    std::size_t fill = 0;
    if (text.back() == '=') {
        fill = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    }
    // Comes before the length check, so that a lone "=" gives an empty result instead of an
    // exception.
    if (fill == text.size()) {
        return {};
    }
    if (text.size() % 4 == 1) {
        // The last character would start a byte it cannot complete.
        throwInvalidCharacter();
    }

    const std::size_t groups = text.size() / 4;
    const std::size_t tail = text.size() % 4;  // 0, 2 or 3 characters
    // A tail of two characters carries one whole byte and a tail of three carries two, so "TWE"
    // without fill needs 0 * 3 + 2 = 2 bytes.
    std::vector<std::uint8_t> bytes(groups * 3 + (tail == 0 ? 0 : tail - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* out = bytes.data();
    auto value = [](unsigned char c) { return kDecodeTable[c]; };

    for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
        const std::int32_t a = value(in[0]), b = value(in[1]), c = value(in[2]), d = value(in[3]);
        // One test covers all four characters, before the values are used as unsigned bits.
        if ((a | b | c | d) < 0) {
            throwInvalidCharacter();
        }
        const std::uint32_t group = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) |
                                    std::uint32_t(d);
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
    }
    // The loop has left both pointers just past the whole groups. The third character may be read
    // only when the tail has three.
    if (tail != 0) {
        const std::int32_t a = value(in[0]), b = value(in[1]), c = tail == 3 ? value(in[2]) : 0;
        if ((a | b | c) < 0) {
            throwInvalidCharacter();
        }
        const std::uint32_t group = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        out[0] = static_cast<std::uint8_t>(group >> 16);
        if (tail == 3) {
            out[1] = static_cast<std::uint8_t>(group >> 8);
        }
    }
    // Trailing "=" was decoded as zero bits and has produced bytes that are not data: "TQ==" fills
    // three bytes and keeps one. For "A=" the one byte equals the fill, and nothing remains.
    bytes.resize(bytes.size() > fill ? bytes.size() - fill : 0);
    return bytes;
}

}  // namespace common::util

namespace conversion {

std::string Base64Encode(const std::string& text) {
    return common::util::toBase64(text);
}

std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
    return common::util::base64Encode(data, size);
}

std::string Base64Encode(const core::NonInitializingBuffer<std::uint8_t>& buffer) {
    return common::util::base64Encode(buffer.data(), buffer.size());
}

}  // namespace conversion
