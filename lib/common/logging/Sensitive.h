#pragma once

#include <string>

namespace common {

// The value as the sensitive object {"sensitive":"<value>"} that the logger
// replaces by "***", for a secret that must appear in a log message only as a
// placeholder: logger->debug("Value: %s", markSensitive(token).c_str()).
std::string markSensitive(const std::string& value);

}  // namespace common
