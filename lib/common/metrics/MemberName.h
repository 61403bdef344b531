#pragma once

#include "common/metrics/Record.h"

#include <initializer_list>
#include <string>

namespace common::metrics {

// The JSON member name under which a metric value is written next to the
// fixed members of its object. A value named like a fixed member would add a
// second member of that name, which a reader takes for the fixed one (a value
// "message" would replace the log text): such a value goes under "metric_"
// plus its name, prefixed again until the name is free.
std::string memberNameFor(const std::string& name, std::initializer_list<const char*> fixedMembers,
                          const std::map<std::string, Value>& values);

}  // namespace common::metrics
