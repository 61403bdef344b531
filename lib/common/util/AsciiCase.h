#pragma once

#include <string>

namespace common::util {

// The text with its ASCII capitals made small, byte by byte; every other byte
// stays, whatever the locale: for names of the wire and of keys (schemes,
// header values, parameter keys), never for words a user reads.
std::string toLowerAscii(std::string text);

}  // namespace common::util
