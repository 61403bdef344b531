#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/core/NonInitializingBuffer.h"

namespace common::util {

// The lower-case digit of the low four bits only.
std::string toHex(std::uint8_t byte);
// Two lower-case digits per byte, high four bits first.
std::string toHex(std::vector<std::uint8_t> bytes);

}  // namespace common::util

namespace conversion {

// Two hexadecimal digits per byte, high four bits first, upper or lower case.
std::string StringToHex(const void* data, std::size_t size, bool upperCase);
std::string StringToHex(const std::string& bytes, bool upperCase);
std::string StringToHex(const core::NonInitializingBuffer<std::uint8_t>& bytes, bool upperCase);

}  // namespace conversion
