#pragma once

#include "common/scheduler/ISteadyClock.h"

#include <chrono>
#include <memory>
#include <optional>

// The rule for restarting an attached child that stopped: at most 3 restarts
// within a window of 10 seconds, measured from the first stop of the window;
// after that the child is paused until pauseEnded(). A stop after the window
// has expired starts a fresh count (and a fresh window at the stop after it).
class RestartLimiter {
public:
    static constexpr int kMaxRestarts = 3;
    static constexpr std::chrono::milliseconds kWindow{10000};
    static constexpr std::chrono::milliseconds kPause{300000};

    enum class Decision {
        Restart,
        Pause,
    };

    explicit RestartLimiter(std::shared_ptr<common::ISteadyClock> clock);

    // The child has stopped. `windowStarted` tells that this stop began the
    // measurement of a window.
    Decision onStopped(bool* windowStarted = nullptr);
    // The pause is over: the count starts again.
    void pauseEnded();

private:
    std::shared_ptr<common::ISteadyClock> _clock;
    std::optional<common::ISteadyClock::TimePoint> _windowStart;
    int _restarts = 0;
};
