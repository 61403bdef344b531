#include "macos/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char** environ;

namespace macos {

namespace {

// The attributes every child gets: a clean signal mask and default handlers,
// since the roles ignore SIGPIPE and a tool must not inherit that.
class SpawnSetup {
public:
    explicit SpawnSetup(short extraFlags) {
        ::posix_spawnattr_init(&_attributes);
        ::posix_spawn_file_actions_init(&_actions);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&_attributes, &none);
        ::posix_spawnattr_setsigdefault(&_attributes, &all);
        ::posix_spawnattr_setflags(&_attributes,
                                   static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags));
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&_actions);
        ::posix_spawnattr_destroy(&_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &_actions; }

    // Spawns with argv = program, arguments...; only descriptors 0 to 2 pass to
    // the child. Returns 0 or the error number.
    int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& arguments) {
        ::posix_spawn_file_actions_addclosefrom_np(&_actions, 3);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        return ::posix_spawn(&pid, program.c_str(), &_actions, &_attributes, argv.data(), environ);
    }

private:
    posix_spawnattr_t _attributes;
    posix_spawn_file_actions_t _actions;
};

int exitStatusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return exitStatusOf(status);
}

// Appends what the pipe holds now; false once it reached its end.
bool drainPipe(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return false;
        } else if (errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
}

// Reads the child's output until it exits or the time is up; then kills its
// process group. The exit decides, not the end of the output: a process the
// child left behind may hold the pipe open for long.
void superviseWithin(pid_t pid, int fd, std::chrono::milliseconds timeLimit, IProcessRunner::Result& result) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    bool open = true;
    for (;;) {
        if (open) {
            open = drainPipe(fd, result.output);
        }
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            if (open) {
                drainPipe(fd, result.output);
            }
            result.status = ended == pid ? exitStatusOf(status) : -1;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::kill(-pid, SIGKILL);
            result.status = waitForExit(pid);
            result.timedOut = true;
            return;
        }
        // A short wait also when the output has ended, to see the exit soon.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd watched{fd, POLLIN, 0};
        ::poll(&watched, open ? 1 : 0, static_cast<int>(std::min<long long>(remaining, 50)));
    }
}

class ProcessRunnerLinux final : public IProcessRunner {
public:
    Result run(const std::string& program, const std::vector<std::string>& arguments) override {
        return runChild(program, arguments, std::nullopt);
    }

    Result runWithTimeLimit(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeLimit) override {
        return runChild(program, arguments, timeLimit);
    }

    int startDetached(const std::string& program, const std::vector<std::string>& arguments,
                      const DetachedOptions& options) override {
        reapDetached();
        SpawnSetup setup(POSIX_SPAWN_SETSID);
        if (!options.workingDirectory.empty()) {
            ::posix_spawn_file_actions_addchdir_np(setup.actions(), options.workingDirectory.c_str());
        }
        if (options.stdioDescriptor >= 0) {
            ::posix_spawn_file_actions_adddup2(setup.actions(), options.stdioDescriptor, STDIN_FILENO);
            ::posix_spawn_file_actions_adddup2(setup.actions(), options.stdioDescriptor, STDOUT_FILENO);
        } else {
            ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            ::posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        ::posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int error = setup.spawn(pid, program, arguments);
        if (error != 0) {
            errno = error;
            return -1;
        }
        if (!options.callerWaits) {
            std::lock_guard<std::mutex> lock(_mutex);
            _detached.push_back(pid);
        }
        return pid;
    }

private:
    // A limited child runs in a process group of its own, so that what it
    // started goes with it.
    Result runChild(const std::string& program, const std::vector<std::string>& arguments,
                    std::optional<std::chrono::milliseconds> timeLimit) {
        reapDetached();
        Result result;
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            result.startError = errno;
            return result;
        }
        SpawnSetup setup(timeLimit ? POSIX_SPAWN_SETPGROUP : 0);
        ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(setup.actions(), pipeFds[1], STDOUT_FILENO);
        pid_t pid = -1;
        const int error = setup.spawn(pid, program, arguments);
        ::close(pipeFds[1]);
        if (error != 0) {
            ::close(pipeFds[0]);
            result.startError = error;
            return result;
        }
        if (timeLimit) {
            superviseWithin(pid, pipeFds[0], *timeLimit, result);
            ::close(pipeFds[0]);
            return result;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
            if (n > 0) {
                result.output.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(pipeFds[0]);
        result.status = waitForExit(pid);
        return result;
    }

    // Nobody waits for a detached child, so collect the ones that have ended
    // now and then; otherwise each would stay a zombie while we run.
    void reapDetached() {
        std::lock_guard<std::mutex> lock(_mutex);
        _detached.erase(std::remove_if(_detached.begin(), _detached.end(),
                                       [](pid_t pid) {
                                           int status = 0;
                                           const pid_t done = ::waitpid(pid, &status, WNOHANG);
                                           return done == pid || (done < 0 && errno == ECHILD);
                                       }),
                        _detached.end());
    }

    std::mutex _mutex;
    std::vector<pid_t> _detached;
};

}  // namespace

std::shared_ptr<IProcessRunner> IProcessRunner::create() {
    return std::make_shared<ProcessRunnerLinux>();
}

}  // namespace macos
