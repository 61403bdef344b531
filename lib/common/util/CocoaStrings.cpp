/*
 * Converts between the platform's string and number objects and standard C++ types. Wide text
 * crosses as UTF-32LE bytes, four for each wchar_t, and narrow text as UTF-8. The functions in
 * common::util work in both directions, while those in the conversion namespace only read Core
 * Foundation objects and turn a failure into an empty text or 0.
 */
#include "common/util/CocoaStrings.h"

namespace common::util {

// The byte counts below, four for each element, and the direct write into a wide buffer depend on
// this.
static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32 code points");

std::wstring toWideString(const macos::NSStringRef& string) {
    if (!string) {
        return {};
    }
    const std::string bytes = string->bytesUsingEncoding(macos::StringEncoding::UTF32LE);
    std::wstring wide(bytes.size() / 4, L'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto* unit = reinterpret_cast<const unsigned char*>(bytes.data() + i * 4);
        // Puts the character together from its lowest byte up, so the result does not depend on
        // the machine's byte order.
        wide[i] = static_cast<wchar_t>(unit[0] | (unit[1] << 8) | (unit[2] << 16) | (unit[3] << 24));
    }
    return wide;
}

std::string toString(const macos::NSStringRef& string) {
    return string ? string->utf8String() : std::string();
}

macos::NSStringRef toCocoaString(const std::string& text) {
    // Passes no length, so the text ends at its first zero character; the wide overload passes its
    // size.
    return macos::CFString::createWithUTF8(text.c_str());
}

macos::NSStringRef toCocoaString(const std::wstring& text) {
    std::string bytes;
    bytes.reserve(text.size() * 4);
    for (const wchar_t character : text) {
        const auto codePoint = static_cast<std::uint32_t>(character);
        // Lowest byte first, to match the UTF32LE named in the call below.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((codePoint >> shift) & 0xFF));
        }
    }
    return macos::CFString::createWithBytes(bytes.data(), bytes.size(), macos::StringEncoding::UTF32LE);
}

macos::NSArrayRef toStringArray(const std::vector<std::string>& texts) {
    auto array = std::make_shared<std::vector<macos::NSStringRef>>();
    for (const std::string& text : texts) {
        macos::NSStringRef string = toCocoaString(text);
        array->push_back(string ? string : macos::CFString::createWithUTF8(""));
    }
    return array;
}

}  // namespace common::util

namespace conversion {

std::string cfstring_to_string(const macos::CFStringRef& string) {
    if (!string || string->length() == 0) {
        return {};
    }
    // Room for the longest UTF-8 form of that many units, plus the closing zero.
    std::vector<char> buffer(
        macos::CFString::maximumSizeForEncoding(string->length(), macos::StringEncoding::UTF8) + 1);
    if (!string->getCString(buffer.data(), buffer.size(), macos::StringEncoding::UTF8)) {
        return {};
    }
    return std::string(buffer.data());
}

std::wstring cfstring_to_wstring(const macos::CFStringRef& string) {
    if (!string) {
        return {};
    }
    // The length counts UTF-16 units, and a unit never needs more than one wide character, so this
    // is always enough. An emoji outside the basic plane has length 2 but uses 4 bytes, leaving
    // one element after the resize.
    std::wstring buffer(string->length() + 1, L'\0');
    std::size_t usedBytes = 0;
    const std::size_t converted = string->getBytes(macos::StringEncoding::UTF32LE, buffer.data(),
                                                   buffer.size() * sizeof(wchar_t), &usedBytes);
    // Both sides count units of the source string; a partial conversion is dropped whole rather
    // than returned cut short.
    if (converted != string->length()) {
        return {};
    }
    // A character beyond the basic plane takes two units of the length but one
    // wide character: keep what was converted, not the length.
    buffer.resize(usedBytes / sizeof(wchar_t));
    return buffer;
}

namespace {

// The type must name the same C type as T, because getValue writes through a pointer to T.
template <typename T>
T readNumber(const macos::CFNumberRef& number, macos::CFNumberType type) {
    T value = 0;
    if (!number || !number->getValue(type, &value)) {
        return 0;
    }
    return value;
}

}  // namespace

int cfnumber_to_int(const macos::CFNumberRef& number) {
    return readNumber<int>(number, macos::CFNumberType::Int);
}

short cfnumber_to_short(const macos::CFNumberRef& number) {
    return readNumber<short>(number, macos::CFNumberType::Short);
}

}  // namespace conversion
