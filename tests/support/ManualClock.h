#pragma once

#include "common/scheduler/ISteadyClock.h"

#include <chrono>
#include <mutex>

namespace testsupport {

// Virtual steady time: it stands still until a test advances it, and a sleep
// on it advances it instead of blocking, so code that sleeps between steps
// runs at once and sees exactly the time it slept.
class ManualClock final : public common::ISteadyClock {
public:
    TimePoint now() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _now;
    }
    void sleepFor(std::chrono::milliseconds duration) override { advance(duration); }

    void advance(std::chrono::nanoseconds duration) {
        std::lock_guard<std::mutex> lock(_mutex);
        _now += duration;
    }

private:
    mutable std::mutex _mutex;
    // Well away from the clock's epoch, so that times before "now" exist.
    TimePoint _now = TimePoint(std::chrono::hours(24));
};

}  // namespace testsupport
