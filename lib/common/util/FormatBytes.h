#pragma once

#include <cstdint>
#include <string>

namespace common::util {

// A byte count for people: "1024 B", "1.5 KB", "1.001 MB" ... up to " PB",
// with at most three decimals and no trailing zeros. A unit is used as long as
// the value stays below 1025 of it.
std::string formatBytes(std::uint64_t bytes);

}  // namespace common::util
