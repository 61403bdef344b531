/*
 * Starts the server as a child process and waits in the constructor until it reports its display
 * number over a pipe. That number becomes the name clients connect with, and the destructor ends
 * the process. A failed pipe or spawn throws nothing, so callers test for an empty name.
 */
#pragma once

// A virtual X display (Debian's Xvfb) of one screen, its automatic monitor
// the whole screen, for the benchmarks that capture a real display.
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchsupport {

class Xvfb {
public:
    Xvfb(std::size_t width, std::size_t height) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 3 must match the number given to -displayfd below.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(),
                              "-nolisten", "tcp", nullptr};
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            _pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        for (;;) {
            pollfd readable{fds[0], POLLIN, 0};
            char byte = 0;
            // The 20-second limit applies to each byte. A server that exits early ends the loop
            // sooner: the parent's write end is closed, so the read returns 0. "99" and a newline
            // give ":99".
            if (::poll(&readable, 1, 20000) <= 0 || ::read(fds[0], &byte, 1) != 1 || byte == '\n') {
                break;
            }
            number.push_back(byte);
        }
        ::close(fds[0]);
        if (!number.empty()) {
            _name = ":" + number;
        }
    }
    ~Xvfb() {
        // kill() with -1 would signal every process it may reach, so a failed start must not get
        // here.
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    // A copy would stop and reap the same process twice.
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N"; empty when Xvfb did not come up.
    const std::string& name() const { return _name; }

private:
    pid_t _pid = -1;
    std::string _name;
};

}  // namespace benchsupport
