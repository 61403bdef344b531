/*
 * Converts between text and the byte buffer type so that tests can write and compare buffers as
 * strings; both directions copy by length, so embedded zero bytes survive.
 */
#pragma once

#include "common/core/NonInitializingBuffer.h"

#include <string>

namespace testsupport {

inline core::NonInitializingBuffer<unsigned char> byteBufferOf(const std::string& text) {
    core::NonInitializingBuffer<unsigned char> buffer;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    buffer.assign_from_range(bytes, bytes + text.size());
    return buffer;
}

inline std::string textOf(const core::NonInitializingBuffer<unsigned char>& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

}  // namespace testsupport
