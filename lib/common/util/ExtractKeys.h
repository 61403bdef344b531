#pragma once

#include <map>
#include <set>
#include <string>

namespace common::util {

// The keys of a map, in its order.
std::set<std::string> extractKeys(const std::map<std::string, std::string>& map);

}  // namespace common::util
