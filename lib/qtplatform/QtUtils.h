#pragma once

#include <string>

namespace QtUtils {

// The system time zone's long display name for standard time in the default
// locale ("Central European Standard Time").
std::string getTimeZone();

}  // namespace QtUtils
