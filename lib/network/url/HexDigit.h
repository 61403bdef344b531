#pragma once

#include <string>

namespace network::detail {

// The value of one hexadecimal digit of either case; -1 for any other byte.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Appends "%" and the byte's value in two upper-case hexadecimal digits.
inline void appendEscape(std::string& out, unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
}

}  // namespace network::detail
