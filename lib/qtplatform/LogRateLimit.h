#pragma once

#include "common/scheduler/ISteadyClock.h"

#include <chrono>
#include <memory>
#include <optional>

// Lets one report through per period: a condition that repeats every few
// seconds (no server to connect to) is logged once, and again only when the
// period has passed since it was last logged.
class LogRateLimit {
public:
    LogRateLimit(std::shared_ptr<common::ISteadyClock> clock, std::chrono::milliseconds period);

    // True when the report may be logged now; the period then starts again.
    bool allow();

private:
    std::shared_ptr<common::ISteadyClock> _clock;
    std::chrono::milliseconds _period;
    std::optional<common::ISteadyClock::TimePoint> _lastAllowed;
};
