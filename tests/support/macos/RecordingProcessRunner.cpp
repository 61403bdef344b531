/*
 * Answers process launches from a script: run() and startDetached() append to one shared list, so
 * calls() returns both kinds in the order they came in. One mutex guards the list, the queue and
 * the responder. `fallback` and `detachedPid` are public and set without it, so give them their
 * values before other threads call in.
 */
#include "support/macos/RecordingProcessRunner.h"

#include <ostream>

namespace testsupport {

macos::IProcessRunner::Result RecordingProcessRunner::run(const std::string& program,
                                                          const std::vector<std::string>& arguments) {
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back({program, arguments, false, {}});
    Result result;
    // The responder runs with the mutex held, so it must not call back into this object, not even
    // calls(), or it would deadlock. Whatever it wrote to `result` before returning false is
    // dropped.
    if (_responder && _responder(_calls.back(), result)) {
        return result;
    }
    if (!_queued.empty()) {
        result = _queued.front();
        _queued.pop_front();
        return result;
    }
    return fallback;
}

int RecordingProcessRunner::startDetached(const std::string& program, const std::vector<std::string>& arguments,
                                          const DetachedOptions& options) {
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back({program, arguments, true, options.workingDirectory});
    return detachedPid;
}

void RecordingProcessRunner::queueResult(Result result) {
    std::lock_guard<std::mutex> lock(_mutex);
    _queued.push_back(std::move(result));
}

void RecordingProcessRunner::setResponder(std::function<bool(const Call&, Result&)> responder) {
    std::lock_guard<std::mutex> lock(_mutex);
    _responder = std::move(responder);
}

std::vector<RecordingProcessRunner::Call> RecordingProcessRunner::calls() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

bool operator==(const RecordingProcessRunner::Call& a, const RecordingProcessRunner::Call& b) {
    return a.program == b.program && a.arguments == b.arguments && a.detached == b.detached &&
           a.workingDirectory == b.workingDirectory;
}

void PrintTo(const RecordingProcessRunner::Call& call, std::ostream* out) {
    *out << (call.detached ? "detached " : "") << call.program;
    // Brackets keep the argument boundaries visible: "ls" with "-l" and "a b" prints as ls [-l] [a
    // b].
    for (const auto& argument : call.arguments) {
        *out << " [" << argument << "]";
    }
    if (!call.workingDirectory.empty()) {
        *out << " in " << call.workingDirectory;
    }
}

macos::IProcessRunner::Result toolResult(int status, const std::string& output) {
    macos::IProcessRunner::Result result;
    result.status = status;
    result.output = output;
    return result;
}

}  // namespace testsupport
