#pragma once

#include "macos/SystemVersion.h"

#include <cmath>

namespace filesystem {

// Whether the system's dispatch I/O serves the file reader and writer: from
// Core Foundation 1152 on (the version number rounded down).
inline bool DispatchIOAvailable() {
    return std::floor(macos::coreFoundationVersionNumber()) >= 1151.16;
}

}  // namespace filesystem
