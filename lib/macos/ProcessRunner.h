#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// Starts external tools (launchctl, su, privileged copies of the program) as
// child processes from an argument vector. Nothing goes through a shell, so no
// argument is ever re-read as shell syntax.
class IProcessRunner {
public:
    struct Result {
        // The tool's exit status; 128 + the signal number when a signal ended
        // it; -1 when it could not be started at all.
        int status = -1;
        // What the tool wrote to its standard output.
        std::string output;
        // Set when the tool could not be started: the system's error number.
        int startError = 0;
        // Set when the tool was killed for running past its time limit.
        bool timedOut = false;

        bool succeeded() const { return status == 0; }
    };

    struct DetachedOptions {
        // The child's current directory; empty keeps ours.
        std::string workingDirectory;
        // When not negative, the child's standard input and output; otherwise
        // both are /dev/null.
        int stdioDescriptor = -1;
        // The caller waits for the child itself (a supervisor must, to learn
        // how it ended); the runner then never reaps it.
        bool callerWaits = false;
    };

    virtual ~IProcessRunner();

    // Runs the program (argv[0] is the program path itself) with the arguments,
    // waits for it to end and returns its exit status and output.
    virtual Result run(const std::string& program, const std::vector<std::string>& arguments) = 0;

    // Like run, with a limit to the wait: a tool still running after it is
    // killed (SIGKILL, with whatever it started in its process group) and the
    // result has timedOut set. Once the tool has exited its result comes,
    // even while a process it left behind still holds its output open. A
    // runner that cannot limit the time runs the tool as run does.
    virtual Result runWithTimeLimit(const std::string& program, const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds timeLimit);

    // Starts the program in a session of its own and returns at once with its
    // process id, or -1 (with errno set) when it could not be started. The
    // child does not inherit our descriptors.
    virtual int startDetached(const std::string& program, const std::vector<std::string>& arguments,
                              const DetachedOptions& options) = 0;

    // The Linux implementation.
    static std::shared_ptr<IProcessRunner> create();
};

// The runner the program uses; tests install a recording double. Passing
// nullptr restores the real one. Set at start-up or by tests only.
std::shared_ptr<IProcessRunner> processRunner();
void setProcessRunner(std::shared_ptr<IProcessRunner> runner);

}  // namespace macos
