#pragma once

// A measurement run in a child process of its own, so that its peak
// resident memory and the processor time it used are its own. On a loaded
// machine the processor time is the steadier figure: it counts what the
// client did, not how long it waited for a processor.
#include <cstdio>
#include <functional>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchsupport {

struct Figure {
    // Negative when the measurement failed.
    double seconds = -1;
    long peakKiB = 0;
    // User and system time of what was measured, threads included.
    double cpuSeconds = 0;
};

// The better of two figures: the shorter time; a failure only when both
// failed. The peak and the processor time go with the time they belong to.
inline Figure better(const Figure& a, const Figure& b) {
    if (a.seconds < 0) {
        return b;
    }
    return b.seconds >= 0 && b.seconds < a.seconds ? b : a;
}

// User and system time of this process (RUSAGE_SELF) or of its children
// that have ended (RUSAGE_CHILDREN).
inline double cpuSecondsOf(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What a measurement sets when it can name the processor time of the work
// it timed alone (set-up that a real process does once left out); without
// it, the child's whole processor time counts.
inline double& measuredCpuSeconds() {
    static double seconds = -1;
    return seconds;
}

// Runs the measurement in a child process; its seconds come back through a
// pipe, its peak resident memory from the kernel's account of the child.
inline Figure inChild(const std::function<double()>& measure) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        measuredCpuSeconds() = -1;
        const double figures[2] = {measure(), measuredCpuSeconds()};
        const bool written = ::write(fds[1], figures, sizeof(figures)) == static_cast<ssize_t>(sizeof(figures));
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    Figure figure;
    double figures[2] = {-1, -1};
    if (::read(fds[0], figures, sizeof(figures)) == static_cast<ssize_t>(sizeof(figures))) {
        figure.seconds = figures[0];
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    figure.peakKiB = usage.ru_maxrss;
    figure.cpuSeconds = figures[1] >= 0 ? figures[1]
                                        : static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return figure;
}

}  // namespace benchsupport
