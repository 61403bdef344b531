#pragma once

#include <string>

namespace common {

// Marks a value in a log message as sensitive: the logger replaces the marked
// part by "***" before the record leaves the calling thread, so a token or a
// password never reaches a sink. The mark is the JSON form of a sensitive
// value, {"sensitive":"..."}, and ends at the first closing brace; closing
// braces inside the value are dropped so that no tail of the value survives
// the masking.
inline std::string sensitivePart(const std::string& value) {
    std::string part = "{\"sensitive\":\"";
    for (const char c : value) {
        if (c != '}') {
            part += c;
        }
    }
    part += "\"}";
    return part;
}

}  // namespace common
