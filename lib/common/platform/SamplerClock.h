#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The time of day in microseconds since 1970-01-01, as the samplers measure
// their intervals; tests give their own.
using MicrosecondClock = std::function<std::uint64_t()>;

MicrosecondClock systemMicrosecondClock();

// How much a counter grew since the previous sample. A counter that went
// backwards was reset (or is another one under the same key, such as a
// reused process id): it counted up from zero since.
std::uint64_t growthSince(std::uint64_t previous, std::uint64_t current);

}  // namespace platform
