#pragma once

#include "macos/PropertyList.h"

#include <chrono>
#include <optional>

namespace launchctl {

// How a job's process ended.
struct ProcessEnd {
    bool signalled = false;  // ended by a signal rather than by exiting
    int value = 0;           // the exit status, or the signal's number

    // As launchctl list shows it: the exit status, or minus the signal.
    int listed() const { return signalled ? -value : value; }
};

// What a job's property list asks launchd to do when the job's process ends:
// "KeepAlive" true restarts it always; a "KeepAlive" dictionary restarts it
// when one of its conditions holds ("SuccessfulExit": the process exited with
// 0 or, given false, did not; "Crashed": it ended by a crash signal or, given
// false, did not); without "KeepAlive", the old "OnDemand" false means
// always. Otherwise a job that ends stays down.
class KeepAlive {
public:
    static KeepAlive of(const macos::PlistValue& plist);

    bool restarts(const ProcessEnd& end) const;

private:
    bool _always = false;
    std::optional<bool> _successfulExit;
    std::optional<bool> _crashed;
};

// How long to wait before the next start: launchd starts a job no sooner
// than the throttle interval after its last start.
std::chrono::milliseconds delayBeforeRestart(std::chrono::steady_clock::time_point lastStart,
                                             std::chrono::steady_clock::time_point now,
                                             std::chrono::milliseconds throttle);

// launchd's throttle interval.
inline constexpr std::chrono::milliseconds kDefaultThrottleInterval{10000};

}  // namespace launchctl
