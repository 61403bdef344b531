/*
 * Starts a child with one pipe for its input and one for its output, and collects what it prints
 * until that pipe reaches its end. A helper thread writes the input while the calling thread
 * reads. The order matters: spawn, close the child's ends here, feed and read, join the helper,
 * and only then wait for the exit code. A failed start takes the same path, so both pipes and the
 * thread are still cleaned up.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// The pointers borrow the strings' own storage, so `arguments` must outlive the result and stay
// unchanged; the closing null is how the spawn call finds the end.
std::vector<char*> argv(const std::vector<std::string>& arguments) {
    std::vector<char*> result;
    for (const std::string& argument : arguments) {
        result.push_back(const_cast<char*>(argument.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

int spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions) {
    pid_t pid = -1;
    auto args = argv(arguments);
    if (::posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// A wait interrupted by a signal is started again. Exit code 3 comes back as 3, while a child
// killed by a signal gives -1.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, std::string* output, const std::string& input) {
    RunOptions options;
    options.input = input;
    return runProgram(arguments, options, output);
}

int runProgram(const std::vector<std::string>& arguments, const RunOptions& options, std::string* output) {
    const std::string& input = options.input;
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    // Close-on-exec keeps the original descriptors out of the child, which gets only the
    // duplicates made below. If it inherited the write end of its own input, it would never see
    // end of file.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.captureErrors) {
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    }
    if (!options.workingDirectory.empty()) {
        ::posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    const int pid = spawn(arguments, &actions);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The input goes in from a thread of its own, so that a program which
    // answers before it has read all of a large input cannot block both.
    std::thread feeder([fd = in[1], &input, started = pid > 0] {
        // A program that ends without reading all makes the write fail with
        // EPIPE; the signal that comes with it is taken here, not by the test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::size_t done = 0;
        // A write may take only part of the input: if 65536 of 100000 bytes went in, the next
        // round starts at offset 65536. Nothing is written when the start failed.
        while (started && done < input.size()) {
            const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        // A zero timeout makes the call below a poll: it takes a pending SIGPIPE, or returns at
        // once when there is none.
        const timespec now{};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    });
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that all write ends are closed, which is why this process had to close its
        // own copy of out[1] before reading.
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    feeder.join();
    if (output != nullptr) {
        *output = text;
    }
    return pid > 0 ? waitFor(pid) : -1;
}

}  // namespace testsupport
