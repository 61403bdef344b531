/*
 * Carries SIGTERM from the signal handler to the event loop through a pipe. The handler finds the
 * write end in a process-wide atomic, and the notifier on the read end runs the callback. The
 * notifier is created last, so its presence marks a complete set-up.
 */
#include "loggerprocess/TerminationSignal.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace loggerprocess {

namespace {

std::atomic<int> writeEnd{-1};

void onTerminationSignal(int) {
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

bool nonBlockingAndClosedOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking keeps the handler from hanging on a full pipe and lets the draining loop in
    // onSignalled end once the pipe is empty.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

TerminationSignal::TerminationSignal(std::function<void()> terminate) : _terminate(std::move(terminate)) {
    if (::pipe(_pipe) != 0) {
        _pipe[0] = _pipe[1] = -1;
        return;
    }
    if (!nonBlockingAndClosedOnExec(_pipe[0]) || !nonBlockingAndClosedOnExec(_pipe[1])) {
        return;
    }
    // Set before the handler is installed, so that the first signal already finds the pipe.
    writeEnd = _pipe[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) {
        writeEnd = -1;
        return;
    }
    _notifier = new QSocketNotifier(_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignal::onSignalled);
}

TerminationSignal::~TerminationSignal() {
    if (_notifier != nullptr) {
        // The handler goes before the pipe is closed; otherwise a late signal could write to a
        // closed or reused descriptor.
        std::signal(SIGTERM, SIG_DFL);
    }
    writeEnd = -1;
    for (const int fd : _pipe) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TerminationSignal::onSignalled() {
    char bytes[16];
    // Emptied first, so that several signals waiting in the pipe lead to one callback.
    while (::read(_pipe[0], bytes, sizeof(bytes)) > 0) {
    }
    if (_terminate) {
        _terminate();
    }
}

}  // namespace loggerprocess
