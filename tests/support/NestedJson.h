#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// JSON nested `levels` deep: arrays ("[[[1]]]"), or objects under one member
// name ({"a":{"a":{"a":1}}}). A hundred thousand levels overflow the stack of
// a reader that follows the nesting on it.
inline std::string nestedArrays(std::size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

inline std::string nestedObjects(std::size_t levels) {
    std::string text;
    text.reserve(levels * 6 + 1);
    for (std::size_t i = 0; i < levels; ++i) {
        text += "{\"a\":";
    }
    return text + "1" + std::string(levels, '}');
}

// Deep enough to overflow any thread's stack without the depth limit.
constexpr std::size_t kOverflowingDepth = 150000;

}  // namespace testsupport
