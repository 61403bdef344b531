#pragma once

#include <cstdint>

namespace common::util {

// Milliseconds since 1970-01-01 00:00:00 UTC.
std::int64_t getCurrentTimeInMSecs();

// Local time minus UTC now, in seconds, positive east of Greenwich. Zones
// whose offset is not a whole number of hours keep their minutes (+05:30 gives
// 19800).
std::int64_t getUtcOffsetSeconds();

}  // namespace common::util
