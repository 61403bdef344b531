#pragma once

#include <cstddef>
#include <string>

namespace rc {

// The text without any CR LF pair, however nested: taking one pair out can
// join the CR before it and the LF after it into another ("\r\r\n\n"), so
// pairs go until none is left. A lone CR or LF stays.
std::string withoutCrLf(const char* text, std::size_t length);

}  // namespace rc
