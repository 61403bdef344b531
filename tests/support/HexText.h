#pragma once

#include <string>

namespace testsupport {

// Bytes as lower-case hexadecimal, the form the test peers use on their
// command lines; written here, apart from the code under test.
inline std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

inline std::string bytesOfHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace testsupport
