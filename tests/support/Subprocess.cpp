/*
 * Forks and executes a program, then reads its output through a pipe with deadlines and tracks its
 * end. All output passes through readSome(), and readLine() keeps what it has not yet handed out
 * in _buffered. _status is the mark that the process has been reaped: once it is set, no signal or
 * wait goes to _pid again, because the system may give that number to another process.
 */
#include "support/Subprocess.h"

#include "macos/FileContent.h"
#include "support/PeerWatch.h"
#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll() takes a negative timeout as waiting without end.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// Argument and environment arrays are built before the fork, so the child only makes system calls.
// Their pointers refer to the caller's strings, which outlive the exec or its failure.
Subprocess::Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       bool pipeInput, const std::vector<int>& inherited) {
    std::vector<char*> args;
    for (const auto& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    const auto overridden = [&environment](const std::string& entry) {
        // The name keeps its "=": an own entry "PATH=/x" replaces "PATH=..." but not "PATHS=...".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& own : environment) {
            if (own.compare(0, name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Replaced entries are left out, as with a name present twice it would depend on the
        // program which value it sees.
        if (!overridden(*entry)) {
            env.push_back(*entry);
        }
    }
    for (const auto& entry : environment) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);

    int fds[2];
    int input[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the program. Otherwise it would hold the
    // write end of its own input and never see that input end.
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0 || (pipeInput && ::pipe2(input, O_CLOEXEC) != 0)) {
        throw std::runtime_error("cannot start " + (argv.empty() ? std::string("nothing") : argv[0]));
    }
    // The inherited descriptors, out of the way of their places in the child,
    // so that none is overwritten before it is placed there; the copies dup2
    // makes in the child are kept across exec. Made here: the child must not
    // allocate.
    std::vector<int> moved;
    // With {4, 3}, placing 4 at 3 directly would destroy the original 3 before it reached place 4.
    // Copies numbered from 64 up avoid that.
    for (const int fd : inherited) {
        moved.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, 64));
    }
    _pid = ::fork();
    if (_pid == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(fds[1], STDOUT_FILENO);
        if (pipeInput) {
            ::dup2(input[0], STDIN_FILENO);
        }
        // Comes after the standard streams are placed, because places 3 and up may be the numbers
        // of the pipe ends themselves.
        for (std::size_t i = 0; i < moved.size(); ++i) {
            ::dup2(moved[i], 3 + static_cast<int>(i));
        }
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    for (const int fd : moved) {
        ::close(fd);
    }
    watchProgram(_pid);
    ::close(fds[1]);
    // With the parent's write end closed, reading reports the end once the last process holding
    // the other copies has closed them.
    _output = fds[0];
    if (pipeInput) {
        ::close(input[0]);
        _input = input[1];
    }
    // A constructor that throws gets no destructor call, so the pipe ends are closed here.
    if (_pid < 0) {
        closeInput();
        ::close(_output);
        throw std::runtime_error("cannot fork for " + argv[0]);
    }
    _program = argv[0];
}

// Kills without grace and blocks until the process is reaped, so no zombie stays behind. This path
// skips reaped() and prints nothing.
Subprocess::~Subprocess() {
    closeInput();
    if (!_status) {
        ::kill(_pid, SIGKILL);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        forgetProgram(_pid);
    }
    ::close(_output);
}

void Subprocess::reaped(int status) {
    _status = status;
    forgetProgram(_pid);
    // A signal the test did not send is the program's own end: a crash,
    // which the test's failure alone would not name.
    if (WIFSIGNALED(status) && (_sent & (std::uint64_t{1} << WTERMSIG(status))) == 0) {
        std::fprintf(stderr, "%s (process %d) ended by signal %d (%s)\n", _program.c_str(), static_cast<int>(_pid),
                     WTERMSIG(status), ::strsignal(WTERMSIG(status)));
    }
}

void Subprocess::closeInput() {
    if (_input >= 0) {
        ::close(_input);
        _input = -1;
    }
}

bool Subprocess::writeInput(const std::string& text) {
    // A program that has gone makes the write fail instead of ending the test.
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    return _input >= 0 && macos::writeAll(_input, text);
}

void Subprocess::kill(int signal) {
    if (!_status) {
        // Signal 0 only probes for the process and is not recorded. The bounds also keep the shift
        // within 64 bits; SIGTERM, 15, sets bit 15, which reaped() checks.
        if (signal > 0 && signal < 64) {
            _sent |= std::uint64_t{1} << signal;
        }
        ::kill(_pid, signal);
    }
}

// Makes one successful read at most. False means the time ran out or poll failed; true with empty
// data means the end of the output or a failed read. An interrupted call is repeated with the time
// that is left.
bool Subprocess::readSome(Clock::time_point deadline, std::string* data) {
    data->clear();
    pollfd readable{_output, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&readable, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(_output, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n > 0) {
            data->assign(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
}

// From "A\nB" it returns "A" and keeps "B" for the next call. A part of a line also stays buffered
// when the time runs out, so a later call can complete it.
std::optional<std::string> Subprocess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto end = _buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = _buffered.substr(0, end);
            _buffered.erase(0, end + 1);
            return line;
        }
        std::string data;
        if (!readSome(deadline, &data) || data.empty()) {
            return std::nullopt;
        }
        _buffered += data;
    }
}

bool Subprocess::waitForOutputEnd(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string data;
    do {
        if (!readSome(deadline, &data)) {
            return false;
        }
    } while (!data.empty());
    return true;
}

bool Subprocess::waitForFileText(const std::string& path, const std::string& text,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (readFile(path).find(text) == std::string::npos) {
        // wait() serves as the pause between two looks at the file and also notices, and reaps, a
        // program that has ended.
        if (Clock::now() > deadline || wait(std::chrono::milliseconds(20))) {
            return false;
        }
    }
    return true;
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!_status) {
        int status = 0;
        // WNOHANG returns at once, so the loop checks every 5 milliseconds, and a zero timeout
        // still checks once. The status is kept, and later calls return it immediately.
        const pid_t waited = ::waitpid(_pid, &status, WNOHANG);
        if (waited == _pid) {
            reaped(status);
        } else if (waited < 0 && errno != EINTR) {
            return std::nullopt;
        } else if (Clock::now() >= deadline) {
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return _status;
}

std::optional<std::string> Subprocess::readLineStartingWith(const std::string& prefix,
                                                            std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Each line gets only the time left of the whole; at zero, lines already buffered are
        // still looked through.
        const auto line = readLine(std::chrono::milliseconds(millisecondsUntil(deadline)));
        if (!line || line->compare(0, prefix.size(), prefix) == 0) {
            return line;
        }
    }
}

void Subprocess::stop(std::chrono::milliseconds grace) {
    // Going through kill() records the signal, so an end by SIGTERM or SIGKILL is not reported as
    // a crash.
    kill(SIGTERM);
    if (!wait(grace)) {
        kill(SIGKILL);
        wait(std::chrono::seconds(5));
    }
}

}  // namespace testsupport
