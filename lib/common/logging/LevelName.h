#pragma once

#include "common/logging/ILogger.h"

namespace common {

// "Trace" ... "None" for the levels 0 to 6, "Unknown" for any other value.
const char* levelName(ILogger::Level level);

}  // namespace common
