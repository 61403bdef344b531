#pragma once

#include <string>

namespace macos {

// The kernel's record of the program this process runs; empty when unreadable.
std::string runningExecutablePath();

}  // namespace macos
