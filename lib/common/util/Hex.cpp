/*
 * The hex text of byte sequences is made by one loop over raw memory; the overloads only supply a
 * pointer, a size and the letter case. The single-byte toHex stands apart and gives one digit.
 */
#include "common/util/Hex.h"

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

namespace common::util {

std::string toHex(std::uint8_t byte) {
    return std::string(1, kLowerDigits[byte & 0x0F]);
}

std::string toHex(std::vector<std::uint8_t> bytes) {
    return conversion::StringToHex(bytes.data(), bytes.size(), false);
}

}  // namespace common::util

namespace conversion {

std::string StringToHex(const void* data, std::size_t size, bool upperCase) {
    const char* digits = upperCase ? kUpperDigits : kLowerDigits;
    // Unsigned bytes keep the shifted value within 0 to 15; 0xAB picks digits 10 and 11, "ab". A
    // size of 0 reads nothing and gives an empty text.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::string text(size * 2, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string StringToHex(const std::string& bytes, bool upperCase) {
    return StringToHex(bytes.data(), bytes.size(), upperCase);
}

std::string StringToHex(const core::NonInitializingBuffer<std::uint8_t>& bytes, bool upperCase) {
    return StringToHex(bytes.data(), bytes.size(), upperCase);
}

}  // namespace conversion
