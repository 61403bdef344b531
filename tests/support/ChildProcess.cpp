/*
 * Runs a program with its standard input and output on two pipes and reads its output by lines. If
 * a pipe or the start fails, the constructor does not throw and _pid stays -1. wait() collects the
 * child and resets _pid, so the destructor kills and collects only a child that has not been
 * waited for.
 */
#include "support/ChildProcess.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the parent's ends out of the child, while the dup2 copies stay open there.
    // Otherwise the child would hold a writer to its own input and never see it end.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        _pid = pid;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    _input = toChild[1];
    _output = fromChild[0];
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (_output >= 0) {
        ::close(_output);
    }
    if (_pid > 0) {
        ::kill(_pid, SIGKILL);
        wait();
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Looks at what is left over first: if one read brought "a\nb\n", this call returns "a"
        // and the next returns "b" without polling.
        const auto newline = _pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = _pending.substr(0, newline);
            _pending.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (_output < 0 || left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{_output, POLLIN, 0};
        // A timeout or an interruption goes back to the top, where the deadline decides.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(_output, buffer, sizeof(buffer));
        // A last line without a newline is not returned; it stays in _pending.
        if (n <= 0) {
            return std::nullopt;
        }
        _pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void ChildProcess::closeInput() {
    if (_input >= 0) {
        ::close(_input);
        _input = -1;
    }
}

int ChildProcess::wait() {
    if (_pid <= 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0) {
        if (errno != EINTR) {
            _pid = -1;
            return -1;
        }
    }
    _pid = -1;
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A child ended by SIGKILL (9) gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace testsupport
