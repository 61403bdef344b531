/*
 * Runs a job's program under a supervisor process of its own. startSupervisor, in the calling
 * process, runs this executable again with "supervise" and reads one line of outcome from a pipe.
 * In the new process supervise starts the program, writes that line and loops in Supervisor::run
 * until the job ends for good or is unloaded. The loop gets its signals from a descriptor and its
 * deadlines, the next restart and the SIGKILL, from the timeout of poll. The store is opened
 * afresh for each change to the job's record, so the folder's lock is not held while the loop
 * waits.
 */
#include "Supervisor.h"

#include "JobDefinition.h"
#include "JobStore.h"

#include "macos/ProcessRunner.h"
#include "macos/linux/RunningExecutable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace launchctl {

namespace {

using Clock = std::chrono::steady_clock;

// The interval as the option takes it: seconds, with the milliseconds.
std::string secondsText(std::chrono::milliseconds interval) {
    char text[32];
    // The milliseconds are padded to three digits: 1050 ms is "1.050", where "1.50" would mean
    // another interval.
    std::snprintf(text, sizeof(text), "%lld.%03lld", static_cast<long long>(interval.count() / 1000),
                  static_cast<long long>(interval.count() % 1000));
    return text;
}

// The first line the supervisor writes; empty when it wrote none.
std::string readReport(int descriptor) {
    std::string line;
    char c = 0;
    for (;;) {
        // Returns at the newline without waiting for the pipe to close. End of file or an error
        // gives what has arrived so far, which the caller then finds incomplete.
        const ssize_t n = ::read(descriptor, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

// The job's program, started as our child so that we learn how it ends.
int startProgram(const JobDefinition& definition) {
    macos::IProcessRunner::DetachedOptions options;
    options.workingDirectory = definition.workingDirectory;
    options.callerWaits = true;
    // Needs at least one element, the program itself; supervise() has checked that.
    const std::vector<std::string> arguments(definition.programArguments.begin() + 1,
                                             definition.programArguments.end());
    return macos::processRunner()->startDetached(definition.programArguments.front(), arguments, options);
}

// The state is in three fields: _child is above 0 while the program runs, _restartAt is set while
// a new start is due, and _stopping, once set by SIGTERM, rules out further starts.
class Supervisor {
public:
    Supervisor(const Supervision& supervision, JobDefinition definition)
        : _supervision(supervision), _definition(std::move(definition)) {}

    int run(int signals) {
        for (;;) {
            pollfd wait{signals, POLLIN, 0};
            const int ready = ::poll(&wait, 1, timeout());
            // An interrupted poll goes on to the deadlines below, which are compared with the
            // clock on each turn, so waking early does no harm.
            if (ready < 0 && errno != EINTR) {
                return 1;
            }
            if (ready > 0 && !takeSignals(signals)) {
                return 0;
            }
            if (_stopping) {
                if (_child <= 0) {
                    return 0;
                }
                if (Clock::now() >= _killAt) {
                    ::kill(_child, SIGKILL);
                    // The latest time point means no deadline: SIGKILL is sent once, and poll then
                    // waits without limit for the SIGCHLD.
                    _killAt = Clock::time_point::max();
                }
            } else if (_child <= 0 && _restartAt && Clock::now() >= *_restartAt) {
                if (!restart()) {
                    return 0;
                }
            }
        }
    }

    // The first start; false when the program could not be started.
    bool start(std::string& report) {
        _child = startProgram(_definition);
        if (_child < 0) {
            // errno must be read before other calls can change it; it travels as a number, as in
            // "failed 2".
            report = "failed " + std::to_string(errno);
            return false;
        }
        _lastStart = Clock::now();
        // Without an identity from the process table the start time is sent as 0, so the line
        // still has the two numbers startSupervisor expects.
        const macos::ProcessIdentity identity = macos::processTable()->liveProcess(_child).value_or(macos::ProcessIdentity{_child, 0});
        report = "started " + std::to_string(identity.pid) + " " + std::to_string(identity.startTime);
        return true;
    }

private:
    int timeout() const {
        const auto until = _stopping ? _killAt : (_child <= 0 && _restartAt ? *_restartAt : Clock::time_point::max());
        if (until == Clock::time_point::max()) {
            return -1;
        }
        // Rounded up, since a wait cut to 0 ms just before the deadline would make the loop spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        // The cap keeps the value within an int. A longer wait just takes more turns: 90 seconds
        // left become 60000 ms and then the rest.
        return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
    }

    // False when the supervision is over.
    bool takeSignals(int signals) {
        signalfd_siginfo info{};
        // The descriptor does not block, so this reads until no signal is left.
        while (::read(signals, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
            // A second SIGTERM is ignored, so it cannot put off the SIGKILL.
            if (info.ssi_signo == SIGTERM && !_stopping) {
                // Unloaded: the program goes, and is never started again.
                _stopping = true;
                _restartAt.reset();
                if (_child > 0) {
                    ::kill(_child, SIGTERM);
                    _killAt = Clock::now() + _definition.exitTimeout;
                }
            }
        }
        // Asked after each wake-up instead of per SIGCHLD, because pending signals of one kind
        // merge. All signals were read first, so when SIGTERM and the program's end arrive
        // together, the end is neither recorded nor answered with a restart.
        int status = 0;
        if (_child > 0 && ::waitpid(_child, &status, WNOHANG) == _child) {
            // Once reaped, the pid may go to another process, so it must not be signalled any
            // more.
            _child = 0;
            if (!_stopping) {
                return recordEnd(status);
            }
        }
        return true;
    }

    // How the program ended goes into the job's record; false when it stays
    // down, or when the job is no longer ours to watch.
    bool recordEnd(int status) {
        ProcessEnd end;
        end.signalled = WIFSIGNALED(status);
        end.value = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
        std::string error;
        auto store = JobStore::open(_supervision.stateFolder, error);
        auto job = store ? store->find(_definition.label) : std::nullopt;
        // The record decides who watches the job. If it is gone, names another supervisor or
        // cannot be reached, this one ends without writing.
        if (!job || job->supervisor.pid != ::getpid()) {
            return false;
        }
        job->process = {};
        // Exit status 3 is stored as 3, an end by SIGKILL as -9.
        job->lastExit = end.listed();
        const bool restarts = _definition.keepAlive.restarts(end);
        if (!restarts) {
            // Cleared in the same save as the exit, because this process ends next and the record
            // must not go on naming it.
            job->supervisor = {};
        }
        store->save(*job);
        if (restarts) {
            // Counted from the last start, not from the end: with a throttle of 10 seconds, a
            // program that ran for 3 waits 7 more, and one that ran for 12 restarts at once.
            _restartAt = Clock::now() + delayBeforeRestart(_lastStart, Clock::now(), _supervision.throttle);
        }
        return restarts;
    }

    // Starts the program again unless the job was unloaded meanwhile; false
    // when the supervision is over.
    bool restart() {
        std::string error;
        // The store lives until the return, and the folder's lock with it, so no other instance
        // sees the record between the start and the save.
        auto store = JobStore::open(_supervision.stateFolder, error);
        auto job = store ? store->find(_definition.label) : std::nullopt;
        if (!job || job->supervisor.pid != ::getpid()) {
            return false;
        }
        _restartAt.reset();
        _child = startProgram(_definition);
        _lastStart = Clock::now();
        if (_child < 0) {
            // launchd keeps trying, throttled as any start.
            _child = 0;
            // A whole interval from this attempt. The record stays without a process, and
            // returning true keeps the supervision going.
            _restartAt = _lastStart + _supervision.throttle;
            return true;
        }
        job->process = macos::processTable()->liveProcess(_child).value_or(macos::ProcessIdentity{_child, 0});
        store->save(*job);
        return true;
    }

    Supervision _supervision;
    JobDefinition _definition;
    pid_t _child = 0;
    bool _stopping = false;
    Clock::time_point _lastStart;
    // Set only while the program is down and due to start again.
    std::optional<Clock::time_point> _restartAt;
    Clock::time_point _killAt = Clock::time_point::max();
};

// Standard input and output go to /dev/null once the first start is reported,
// so that the pipe to `load` closes.
void detachFromLoad() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

}  // namespace

std::optional<SupervisedStart> startSupervisor(const Supervision& supervision) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        std::cerr << supervision.plistPath << ": cannot start a supervisor: " << std::strerror(errno) << "\n";
        return std::nullopt;
    }
    macos::IProcessRunner::DetachedOptions options;
    options.stdioDescriptor = report[1];
    const int pid = macos::processRunner()->startDetached(
        macos::runningExecutablePath(),
        {"--state-folder", supervision.stateFolder, "--throttle-interval", secondsText(supervision.throttle),
         "supervise", supervision.plistPath},
        options);
    // Saved before close can change errno. The write end must be closed here before the read, or a
    // supervisor that died without a word would never give end of file.
    const int startError = errno;
    ::close(report[1]);
    const std::string line = pid > 0 ? readReport(report[0]) : std::string();
    ::close(report[0]);
    if (pid <= 0) {
        std::cerr << supervision.plistPath << ": cannot start a supervisor: " << std::strerror(startError) << "\n";
        return std::nullopt;
    }
    std::istringstream words(line);
    std::string outcome;
    SupervisedStart started;
    words >> outcome;
    // "started 4711 98765" fills both numbers. "failed 2" goes on to the error text for 2, and an
    // empty line leaves the error at 0, which means no answer.
    if (outcome == "started" && (words >> started.process.pid >> started.process.startTime)) {
        started.supervisor = macos::processTable()->liveProcess(pid).value_or(macos::ProcessIdentity{pid, 0});
        return started;
    }
    int error = 0;
    words >> error;
    std::cerr << supervision.plistPath << ": cannot start the program: "
              << (error != 0 ? std::strerror(error) : "the supervisor gave no answer") << "\n";
    return std::nullopt;
}

int supervise(const Supervision& supervision) {
    const auto definition = readJobDefinition(supervision.plistPath);
    if (!definition || definition->programArguments.empty()) {
        // The same form as the report of start(), so startSupervisor can show the reason. The
        // flush matters, as the caller is waiting for this line.
        std::cout << "failed " << ENOEXEC << std::endl;
        return 1;
    }
    // Signals arrive as readable data, so none slips in between a test and a
    // wait; the program starts with none of them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    // The signals are blocked before this and before the program starts: an unblocked SIGTERM
    // would end the supervisor, and the SIGCHLD of a program that ends at once has to wait for
    // run().
    const int descriptor = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor < 0 || ::chdir("/") != 0) {
        std::cout << "failed " << errno << std::endl;
        return 1;
    }
    Supervisor supervisor(supervision, *definition);
    std::string report;
    const bool started = supervisor.start(report);
    // Must come before detachFromLoad, which turns standard output away from the pipe.
    std::cout << report << std::endl;
    detachFromLoad();
    const int status = started ? supervisor.run(descriptor) : 1;
    ::close(descriptor);
    return status;
}

}  // namespace launchctl
