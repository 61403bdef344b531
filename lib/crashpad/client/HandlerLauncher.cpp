#include "crashpad/client/HandlerLauncher.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace crashpad::internal {

namespace {

// Keeps the standard descriptors, `url` (moved to kUrlDescriptor) and
// `status`, which is close-on-exec; closes everything else.
// Async-signal-safe: runs between fork and exec of a possibly threaded
// process.
bool arrangeDescriptors(int url, int* status, int highestDescriptor) {
    const int first = kUrlDescriptor + 1;
    const int moved = ::fcntl(*status, F_DUPFD_CLOEXEC, first);
    if (moved < 0) {
        return false;
    }
    *status = moved;
    if (url < 0) {
        ::close(kUrlDescriptor);
    } else if (url == kUrlDescriptor) {
        ::fcntl(url, F_SETFD, 0);
    } else if (::dup2(url, kUrlDescriptor) < 0) {
        return false;
    }
    const bool belowClosed =
        moved == first || ::close_range(first, static_cast<unsigned>(moved) - 1, 0) == 0;
    if (!belowClosed || ::close_range(static_cast<unsigned>(moved) + 1, ~0U, 0) != 0) {
        for (int fd = first; fd <= highestDescriptor; ++fd) {
            if (fd != moved) {
                ::close(fd);
            }
        }
    }
    return true;
}

[[noreturn]] void execHandler(char* const* argv, int url, int status, int highestDescriptor) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = 0;
    if (arrangeDescriptors(url, &status, highestDescriptor)) {
        ::execve(argv[0], argv, environ);
    }
    error = errno;
    if (::write(status, &error, sizeof(error)) < 0) {
        ::_exit(126);
    }
    ::_exit(127);
}

// The address goes into a pipe before the handler starts; it fits the pipe's
// buffer, so nothing waits for the handler to read it.
int urlPipe(const std::string& url) {
    if (url.empty()) {
        return -1;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const bool written = ::write(fds[1], url.data(), url.size()) == static_cast<ssize_t>(url.size());
    ::close(fds[1]);
    if (!written) {
        ::close(fds[0]);
        return -1;
    }
    return fds[0];
}

}  // namespace

bool launchHandler(const std::vector<std::string>& arguments, const std::string& url,
                   bool waitForStart) {
    if (arguments.empty() || arguments[0].empty()) {
        return false;
    }
    // Everything the forked processes use is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int highestDescriptor = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    const int urlFd = urlPipe(url);
    if (!url.empty() && urlFd < 0) {
        return false;
    }
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        if (urlFd >= 0) {
            ::close(urlFd);
        }
        return false;
    }
    // The intermediate process starts a new session, forks the handler and
    // ends at once, so the handler is no child of ours and belongs to no
    // process group a terminal or a supervisor signals together with us.
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        ::setsid();
        const pid_t handler = ::fork();
        if (handler == 0) {
            execHandler(argv.data(), urlFd, status[1], highestDescriptor);
        }
        ::_exit(handler < 0 ? 1 : 0);
    }
    ::close(status[1]);
    if (urlFd >= 0) {
        ::close(urlFd);
    }
    bool started = intermediate > 0;
    if (started) {
        int exitStatus = 0;
        pid_t waited = 0;
        do {
            waited = ::waitpid(intermediate, &exitStatus, 0);
        } while (waited < 0 && errno == EINTR);
        // ECHILD: the caller reaps its children itself (SIGCHLD ignored).
        started = waited < 0 ? errno == ECHILD
                             : WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0;
    }
    if (started && waitForStart) {
        // The status pipe closes on a successful exec; a failed one writes
        // its errno first.
        int error = 0;
        ssize_t n = 0;
        do {
            n = ::read(status[0], &error, sizeof(error));
        } while (n < 0 && errno == EINTR);
        started = n == 0;
    }
    ::close(status[0]);
    return started;
}

}  // namespace crashpad::internal
