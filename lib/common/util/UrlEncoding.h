#pragma once

#include <string>

namespace common::util {

// Every byte, letters and digits included, becomes "%" and two upper-case
// hexadecimal digits: "a b" gives "%61%20%62".
std::string encodeUrl(const std::string& text);

}  // namespace common::util
