/*
 * Detects a stalled transfer by polling: moved() only sets a flag, and each timer tick consumes it
 * in look(), which either clears the silent time or adds one interval to it.
 */
#include "qtplatform/ReplySilenceWatch.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kLookIntervalMs = 1000;

// Once a second, or at the time-out when it is shorter.
int lookIntervalMs(int timeoutMs) { return std::min(timeoutMs, kLookIntervalMs); }

}  // namespace

bool SilenceCount::look() {
    if (_moved) {
        _moved = false;
        _silentMs = 0;
        return false;
    }
    // With a time-out of 2500 ms the interval is 1000, so the third silent look reaches 3000 and
    // reports.
    _silentMs += _lookIntervalMs;
    return _silentMs >= _timeoutMs;
}

void SilenceCount::reset() {
    _moved = false;
    _silentMs = 0;
}

ReplySilenceWatch::ReplySilenceWatch(int timeoutMs, std::function<void()> onSilent)
    : _count(timeoutMs, lookIntervalMs(timeoutMs)) {
    _timer.setInterval(lookIntervalMs(timeoutMs));
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this, onSilent = std::move(onSilent)] {
        if (_count.look()) {
            // Stopped first, so that a start() from the callback stays in force.
            stop();
            onSilent();
        }
    });
}

void ReplySilenceWatch::start() {
    _count.reset();
    _timer.start();
}

void ReplySilenceWatch::stop() {
    _timer.stop();
}
