/*
 * Converts text and numbers between the forms callers use and the forms the objects keep. Text
 * comes in as UTF-8 or little-endian UTF-32, passes through code points and is kept as UTF-16; on
 * the way out it is split into code points again and encoded one at a time. Input that is not
 * well-formed gives a null reference instead of a string. A number keeps either an integer or a
 * double, with a flag telling which, and is converted only when read.
 */
#include "macos/CoreFoundation.h"

#include <boost/locale/encoding_utf.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace macos {

namespace {

using boost::locale::conv::utf_to_utf;

CFStringRef fromCodePoints(const std::u32string& text) {
    return std::make_shared<const CFString>(utf_to_utf<char16_t>(text));
}

std::u32string codePointsOf(const std::u16string& units) {
    return utf_to_utf<char32_t>(units);
}

// For UTF-32 the lowest byte goes first: U+1F600 becomes 00 F6 01 00.
void appendEncoded(std::string& out, char32_t codePoint, StringEncoding encoding) {
    if (encoding == StringEncoding::UTF32LE) {
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<char>((codePoint >> shift) & 0xFF));
        }
        return;
    }
    out += utf_to_utf<char>(std::u32string(1, codePoint));
}

}  // namespace

CFStringRef CFString::createWithUTF8(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    try {
        // With `stop` Boost throws on malformed input, where its default would silently skip the
        // bad part.
        return fromCodePoints(utf_to_utf<char32_t>(std::string(text), boost::locale::conv::stop));
    } catch (const boost::locale::conv::conversion_error&) {
        return nullptr;
    }
}

// A null pointer is accepted with length 0 and gives an empty string. Zero bytes within the length
// are kept as characters.
CFStringRef CFString::createWithBytes(const void* bytes, std::size_t length, StringEncoding encoding) {
    if (bytes == nullptr && length != 0) {
        return nullptr;
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (encoding == StringEncoding::UTF8) {
        try {
            return fromCodePoints(utf_to_utf<char32_t>(std::string(reinterpret_cast<const char*>(data), length),
                                                       boost::locale::conv::stop));
        } catch (const boost::locale::conv::conversion_error&) {
            return nullptr;
        }
    }
    if (length % 4 != 0) {
        return nullptr;
    }
    std::u32string text;
    for (std::size_t i = 0; i < length; i += 4) {
        const char32_t codePoint = static_cast<char32_t>(data[i]) | (static_cast<char32_t>(data[i + 1]) << 8) |
                                   (static_cast<char32_t>(data[i + 2]) << 16) |
                                   (static_cast<char32_t>(data[i + 3]) << 24);
        // Nothing past U+10FFFF is a code point, and surrogates are reserved for UTF-16 pairs, so
        // one such value rejects the whole text.
        if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return nullptr;
        }
        text.push_back(codePoint);
    }
    return fromCodePoints(text);
}

// The terminating zero is not counted, so a buffer for getCString needs one byte more.
std::size_t CFString::maximumSizeForEncoding(std::size_t length, StringEncoding encoding) {
    // A UTF-16 unit takes at most three UTF-8 bytes (a pair of them, four).
    return encoding == StringEncoding::UTF8 ? length * 3 : length * 4;
}

bool CFString::getCString(char* buffer, std::size_t bufferSize, StringEncoding encoding) const {
    const std::string bytes = bytesUsingEncoding(encoding);
    if (buffer == nullptr || bytes.size() + 1 > bufferSize) {
        return false;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return true;
}

// Stops at the first character that does not fit and never splits one. With "a" and U+1F600 in
// UTF-8, maxBytes 4 gives one unit and one byte, as 1 + 4 exceeds 4; maxBytes 5 gives three units
// and five bytes. A null buffer only measures.
std::size_t CFString::getBytes(StringEncoding encoding, void* buffer, std::size_t maxBytes,
                               std::size_t* usedBytes) const {
    std::string out;
    std::size_t unitsDone = 0;
    for (const char32_t codePoint : codePointsOf(_units)) {
        std::string encoded;
        appendEncoded(encoded, codePoint, encoding);
        if (out.size() + encoded.size() > maxBytes) {
            break;
        }
        out += encoded;
        unitsDone += codePoint > 0xFFFF ? 2 : 1;
    }
    if (buffer != nullptr) {
        std::memcpy(buffer, out.data(), out.size());
    }
    if (usedBytes != nullptr) {
        *usedBytes = out.size();
    }
    return unitsDone;
}

std::string CFString::utf8String() const {
    return bytesUsingEncoding(StringEncoding::UTF8);
}

std::string CFString::bytesUsingEncoding(StringEncoding encoding) const {
    std::string out;
    for (const char32_t codePoint : codePointsOf(_units)) {
        appendEncoded(out, codePoint, encoding);
    }
    return out;
}

CFNumberRef CFNumber::create(std::int64_t value) {
    auto number = std::make_shared<CFNumber>();
    number->_integer = value;
    return number;
}

CFNumberRef CFNumber::create(double value) {
    auto number = std::make_shared<CFNumber>();
    number->_isFloat = true;
    number->_float = value;
    return number;
}

namespace {

// The cut value is written even when false is returned: 70000 as a 16-bit integer stores 4464,
// which is 70000 - 65536.
template <typename T>
bool store(std::int64_t value, bool exact, void* out) {
    const T cut = static_cast<T>(value);
    std::memcpy(out, &cut, sizeof(cut));
    return exact && value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

}  // namespace

bool CFNumber::getValue(CFNumberType type, void* value) const {
    if (value == nullptr) {
        return false;
    }
    if (type == CFNumberType::Float64) {
        const double asDouble = _isFloat ? _float : static_cast<double>(_integer);
        std::memcpy(value, &asDouble, sizeof(asDouble));
        return true;
    }
    bool exact = true;
    std::int64_t integer = _integer;
    if (_isFloat) {
        // The bound lies just under 2^63 (about 9.22e18), from which on the cast to a 64-bit
        // integer is undefined. 2.5 stores 2 and reports false; infinity and NaN store 0 and
        // report false.
        exact = std::isfinite(_float) && std::trunc(_float) == _float && std::fabs(_float) < 9.2e18;
        integer = std::isfinite(_float) && std::fabs(_float) < 9.2e18 ? static_cast<std::int64_t>(_float) : 0;
    }
    switch (type) {
        case CFNumberType::SInt16: return store<std::int16_t>(integer, exact, value);
        case CFNumberType::SInt32: return store<std::int32_t>(integer, exact, value);
        default: return store<std::int64_t>(integer, exact, value);
    }
}

}  // namespace macos
