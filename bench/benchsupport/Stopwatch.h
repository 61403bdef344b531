#pragma once

// Wall time and the processor time of the whole process (every thread)
// from its start to its stop.
#include "benchsupport/ChildFigure.h"

#include <chrono>

namespace benchsupport {

// Seconds negative when what was timed failed.
struct Timing {
    double seconds = -1;
    double cpuSeconds = 0;
};

class Stopwatch {
public:
    Timing stop(bool succeeded) const {
        Timing timing;
        timing.cpuSeconds = cpuSecondsOf(RUSAGE_SELF) - _cpu;
        timing.seconds =
            succeeded ? std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count() : -1;
        return timing;
    }

private:
    double _cpu = cpuSecondsOf(RUSAGE_SELF);
    std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

// The shorter of two timings; a failure only when both failed.
inline Timing faster(const Timing& a, const Timing& b) {
    return a.seconds < 0 || (b.seconds >= 0 && b.seconds < a.seconds) ? b : a;
}

}  // namespace benchsupport
