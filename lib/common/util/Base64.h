#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/core/NonInitializingBuffer.h"

namespace common::util {

// Standard Base64 (RFC 4648 alphabet, "=" fill, no line breaks).
std::string base64Encode(const std::uint8_t* data, std::size_t size);
std::string base64Encode(const std::vector<std::uint8_t>& data);
std::string toBase64(const std::string& text);
// Encodes the wide characters as they are stored: four bytes each, least
// significant first (UTF-32LE). Values stored this way must be decoded alike.
std::string toBase64(const std::wstring& text);

// Decodes Base64 with or without fill. Throws Boost's dataflow error
// ("attempt to decode a value not in base64 char set") for a character outside
// the alphabet (blanks and line breaks included) and for a text whose length is
// one more than a multiple of four.
std::vector<std::uint8_t> base64Decode(const std::string& text);

}  // namespace common::util

namespace conversion {

std::string Base64Encode(const std::string& text);
std::string Base64Encode(const std::uint8_t* data, std::size_t size);
std::string Base64Encode(const core::NonInitializingBuffer<std::uint8_t>& buffer);

}  // namespace conversion
