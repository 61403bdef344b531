/*
 * Rewrites text byte by byte into a printable form; both public functions share one loop and
 * differ only in whether backslashes are doubled.
 */
#include "common/logging/ForeignText.h"

namespace common {

namespace {

std::string shown(const std::string& text, bool doubleBackslashes) {
    std::string result;
    result.reserve(text.size());
    const auto append = [&](char c) {
        result += c;
        if (c == '\\' && doubleBackslashes) {
            result += c;
        }
    };
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes above 0x7f would be negative and pass for control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            result += '^';
            // Flipping bit 0x40 turns 0x0a into "J"; 0x1c becomes a backslash, so it goes through
            // append to be doubled too.
            append(static_cast<char>(byte ^ 0x40));
        } else {
            append(c);
        }
    }
    return result;
}

}  // namespace

std::string foreignTextForLog(const std::string& text) {
    return shown(text, true);
}

std::string foreignTextShown(const std::string& text) {
    return shown(text, false);
}

}  // namespace common
