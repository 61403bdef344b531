/*
 * Decides from clock time and a running count whether a stopped child is restarted or paused.
 */
#include "qtplatform/RestartLimiter.h"

#include <utility>

RestartLimiter::RestartLimiter(std::shared_ptr<common::ISteadyClock> clock) : _clock(std::move(clock)) {}

RestartLimiter::Decision RestartLimiter::onStopped(bool* windowStarted) {
    const auto now = _clock->now();
    bool started = false;
    if (_windowStart) {
        if (now - *_windowStart > kWindow) {
            _restarts = 0;
            _windowStart.reset();
        }
    } else {
        _windowStart = now;
        started = true;
    }
    if (windowStarted != nullptr) {
        *windowStarted = started;
    }
    // Compares the count before raising it: the first three stops see 0, 1 and 2 and restart, the
    // fourth sees 3 and pauses.
    return _restarts++ < kMaxRestarts ? Decision::Restart : Decision::Pause;
}

void RestartLimiter::pauseEnded() {
    _restarts = 0;
    _windowStart.reset();
}
