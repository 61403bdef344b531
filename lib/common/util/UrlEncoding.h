#pragma once

#include <string>

namespace common::util {

// Every byte, letters and digits included, becomes "%" and two upper-case
// hexadecimal digits: "a b" gives "%61%20%62".
std::string encodeUrl(const std::string& text);

// A text as one component of an address, a query value for example: letters,
// digits and "-", ".", "_", "~" stay, every other byte becomes "%" and two
// upper-case hexadecimal digits ("a b&c" gives "a%20b%26c").
std::string encodeUrlComponent(const std::string& text);

}  // namespace common::util
