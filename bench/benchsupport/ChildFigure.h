#pragma once

// A measurement run in a child process of its own, so that its peak
// resident memory is its own.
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
};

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
        const double seconds = measure();
        const bool written = ::write(fds[1], &seconds, sizeof(seconds)) == static_cast<ssize_t>(sizeof(seconds));
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    Figure figure;
    if (::read(fds[0], &figure.seconds, sizeof(figure.seconds)) != static_cast<ssize_t>(sizeof(figure.seconds))) {
        figure.seconds = -1;
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    figure.peakKiB = usage.ru_maxrss;
    return figure;
}

}  // namespace benchsupport
