/*
 * Decides whether a job whose process has ended is started again, and how long to wait before
 * that. KeepAlive::of reads the rule from the property list, restarts() applies it to one end of
 * the process, and delayBeforeRestart spaces the starts.
 */
#include "KeepAlive.h"

#include <signal.h>

namespace launchctl {

namespace {

// The signals that come with a crash, as launchd counts them.
bool isCrashSignal(int signal) {
    switch (signal) {
        case SIGILL:
        case SIGTRAP:
        case SIGABRT:
        case SIGFPE:
        case SIGBUS:
        case SIGSEGV:
        case SIGSYS:
            return true;
        default:
            return false;
    }
}

// Keeps a missing flag apart from a false one, because a condition set to false still asks for
// restarts. A value of another type counts as missing.
std::optional<bool> flagOf(const macos::PlistValue* value) {
    if (value == nullptr || value->type() != macos::PlistValue::Type::Boolean) {
        return std::nullopt;
    }
    return value->flag();
}

}  // namespace

KeepAlive KeepAlive::of(const macos::PlistValue& plist) {
    KeepAlive keepAlive;
    const macos::PlistValue* value = plist.find("KeepAlive");
    // "OnDemand" counts only when "KeepAlive" is missing, so a false "KeepAlive" wins over a false
    // "OnDemand".
    if (value == nullptr) {
        const std::optional<bool> onDemand = flagOf(plist.find("OnDemand"));
        keepAlive._always = onDemand.has_value() && !*onDemand;
    } else if (value->type() == macos::PlistValue::Type::Boolean) {
        keepAlive._always = value->flag();
    } else if (value->type() == macos::PlistValue::Type::Dictionary) {
        keepAlive._successfulExit = flagOf(value->find("SuccessfulExit"));
        keepAlive._crashed = flagOf(value->find("Crashed"));
    }
    return keepAlive;
}

bool KeepAlive::restarts(const ProcessEnd& end) const {
    if (_always) {
        return true;
    }
    const bool successful = !end.signalled && end.value == 0;
    // One matching condition is enough. With "SuccessfulExit" false, exit status 1 makes both
    // sides false, which are equal, so the job restarts.
    if (_successfulExit && *_successfulExit == successful) {
        return true;
    }
    const bool crashed = end.signalled && isCrashSignal(end.value);
    return _crashed && *_crashed == crashed;
}

std::chrono::milliseconds delayBeforeRestart(std::chrono::steady_clock::time_point lastStart,
                                             std::chrono::steady_clock::time_point now,
                                             std::chrono::milliseconds throttle) {
    const auto due = lastStart + throttle;
    if (due <= now) {
        return std::chrono::milliseconds(0);
    }
    // Rounded up, so the wait never ends before the start is due: 0.4 ms left becomes 1 ms.
    return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

}  // namespace launchctl
