#pragma once

#include <string>

namespace crashpad::handler {

// Appends everything left to read from `fd` to *text. False on a read error.
bool readToEnd(int fd, std::string* text);

}  // namespace crashpad::handler
