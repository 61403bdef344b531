#pragma once

#include <cstdint>

namespace common::util {

// Milliseconds since 1970-01-01 00:00:00 UTC.
std::int64_t getCurrentTimeInMSecs();

// Local time minus UTC now, in seconds, positive east of Greenwich. Zones
// whose offset is not a whole number of hours keep their minutes (+05:30 gives
// 19800).
std::int64_t getUtcOffsetSeconds();

// The same offset as it was, or will be, in force at that moment (seconds
// since 1970): a summer-time date gets its summer offset whenever it is
// asked. 0 when the moment has no local time.
std::int64_t getUtcOffsetSecondsAt(std::int64_t secondsSince1970);

}  // namespace common::util
