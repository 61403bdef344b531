/*
 * Compares steady clock readings, so changes of the wall clock neither silence a report nor let it
 * through early.
 */
#include "qtplatform/LogRateLimit.h"

#include <utility>

LogRateLimit::LogRateLimit(std::shared_ptr<common::ISteadyClock> clock, std::chrono::milliseconds period)
    : _clock(std::move(clock)), _period(period) {}

bool LogRateLimit::allow() {
    const auto now = _clock->now();
    // A refused call leaves _lastAllowed alone, so constant repeats cannot postpone the next
    // report.
    if (_lastAllowed && now - *_lastAllowed <= _period) {
        return false;
    }
    _lastAllowed = now;
    return true;
}
