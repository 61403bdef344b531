/*
 * Supplies a wall clock in microseconds and the difference between two readings of a counter that
 * may restart.
 */
#include "common/platform/SamplerClock.h"

#include <chrono>

namespace platform {

MicrosecondClock systemMicrosecondClock() {
    return [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    };
}

std::uint64_t growthSince(std::uint64_t previous, std::uint64_t current) {
    // From 100 to 130 this gives 30; from 100 to 7 it gives 7.
    return current >= previous ? current - previous : current;
}

}  // namespace platform
