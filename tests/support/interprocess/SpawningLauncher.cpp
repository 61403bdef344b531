/*
 * Launches real child processes for the roles a test has given a program, and notes each launch
 * and kill request as a line of text. Both ways of launching go through spawn(), which remembers
 * the pid; launches into a session also file it under role and session for killProcessAt().
 * Looking whether a child runs also reaps it if it has ended, and the destructor kills and reaps
 * what is left.
 */
#include "support/interprocess/SpawningLauncher.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

SpawningLauncher::SpawningLauncher() {
    // Close-on-exec keeps both ends out of the children except for the copy made as their standard
    // input. The write end stays open here, so a child reading its input waits instead of meeting
    // its end.
    if (::pipe2(_input, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the children's input");
    }
}

SpawningLauncher::~SpawningLauncher() {
    for (const pid_t pid : launched()) {
        // A child already reaped counts as ended and gets no signal, as its pid may belong to
        // another process by now.
        if (!reap(pid)) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    ::close(_input[0]);
    ::close(_input[1]);
}

void SpawningLauncher::setProgram(const helper::ApplicationType& role, std::vector<std::string> argv) {
    std::lock_guard<std::mutex> lock(_mutex);
    _programs[role] = std::move(argv);
}

void SpawningLauncher::setActualSession(std::optional<std::uint64_t> session) {
    std::lock_guard<std::mutex> lock(_mutex);
    _actualSession = session;
}

void SpawningLauncher::record(const std::string& call) {
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(call);
}

std::vector<std::string> SpawningLauncher::calls() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

std::vector<pid_t> SpawningLauncher::launched() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _launched;
}

// Gives 0 when the role has no program or the start fails; such a launch is not remembered.
pid_t SpawningLauncher::spawn(const helper::ApplicationType& role) {
    std::vector<std::string> argv;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto program = _programs.find(role);
        if (program == _programs.end() || program->second.empty()) {
            return 0;
        }
        // Copied under the lock, because the pointers gathered below must stay valid while
        // setProgram() may replace the original.
        argv = program->second;
    }
    std::vector<char*> args;
    for (auto& argument : argv) {
        args.push_back(argument.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, _input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Takes args[0] as a path, without searching PATH, and returns the error number instead of
    // setting errno.
    const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _launched.push_back(pid);
    return pid;
}

// Does not wait: 0 from waitpid means still running. ECHILD means there is no such child to wait
// for, as after an earlier reap, so asking again stays true.
bool SpawningLauncher::reap(pid_t pid) {
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    return waited == pid || (waited < 0 && errno == ECHILD);
}

bool SpawningLauncher::hasEnded(pid_t pid) {
    // Zeroed because waitid also succeeds when nothing has ended, leaving si_pid at 0. WNOWAIT
    // leaves an ended child to be reaped later.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return true;
    }
    return info.si_pid == pid;
}

std::int32_t SpawningLauncher::launchApplication(const helper::ApplicationType& role) {
    record(std::string("launch ") + helper::ToString(role));
    return spawn(role);
}

void SpawningLauncher::killApplication(std::int32_t processId) {
    record("kill " + std::to_string(processId));
    // Zero and negative pids would address process groups or all processes, so they are recorded
    // but not signalled.
    if (processId > 0 && !reap(processId)) {
        ::kill(processId, SIGKILL);
        // Reaped here when it has gone already, else by a later look.
        reap(processId);
    }
}

bool SpawningLauncher::isRunning(std::int32_t processId) { return processId > 0 && !reap(processId); }

bool SpawningLauncher::launchProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId,
                                       std::uint64_t& actualSessionId) {
    record(std::string("launch ") + helper::ToString(role) + " at " + std::to_string(sessionId));
    const pid_t pid = spawn(role);
    if (pid == 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    // Filed under the session reported back: asked for 1 with 2 set as actual, killProcessAt()
    // finds it under 2 and not under 1.
    actualSessionId = _actualSession.value_or(sessionId);
    _inSession[{role, actualSessionId}] = pid;
    return true;
}

bool SpawningLauncher::killProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId) {
    record(std::string("kill ") + helper::ToString(role) + " at " + std::to_string(sessionId));
    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _inSession.find({role, sessionId});
        if (found == _inSession.end()) {
            return false;
        }
        pid = found->second;
        // Forgotten before the kill, so a second call for the same role and session returns false.
        _inSession.erase(found);
    }
    if (!reap(pid)) {
        ::kill(pid, SIGKILL);
        reap(pid);
    }
    return true;
}

}  // namespace testsupport
