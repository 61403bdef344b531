#pragma once

#include "macos/ProcessRunner.h"

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A process runner that starts nothing: it records every call and answers
// with scripted results (status 0 and no output unless told otherwise).
class RecordingProcessRunner : public macos::IProcessRunner {
public:
    struct Call {
        std::string program;
        std::vector<std::string> arguments;
        bool detached = false;
        std::string workingDirectory;
    };

    RecordingProcessRunner() { fallback.status = 0; }

    Result run(const std::string& program, const std::vector<std::string>& arguments) override;
    int startDetached(const std::string& program, const std::vector<std::string>& arguments,
                      const DetachedOptions& options) override;

    // Results for the next run calls, in order; after them, `fallback`.
    void queueResult(Result result);
    // Decides the result from the call, before the queue is looked at; return
    // false to leave the call to the queue.
    void setResponder(std::function<bool(const Call&, Result&)> responder);
    Result fallback;
    int detachedPid = 4242;

    std::vector<Call> calls() const;

private:
    mutable std::mutex _mutex;
    std::vector<Call> _calls;
    std::deque<Result> _queued;
    std::function<bool(const Call&, Result&)> _responder;
};

bool operator==(const RecordingProcessRunner::Call& a, const RecordingProcessRunner::Call& b);
void PrintTo(const RecordingProcessRunner::Call& call, std::ostream* out);

// A result as a tool would give it.
macos::IProcessRunner::Result toolResult(int status, const std::string& output = std::string());

}  // namespace testsupport
