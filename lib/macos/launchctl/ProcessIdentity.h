#pragma once

#include <cstdint>
#include <optional>

namespace launchctl {

// A process named by its id and its start time, so that a recorded job never
// points at an unrelated process that later got the same id.
struct ProcessIdentity {
    int pid = 0;
    std::uint64_t startTime = 0;
};

// The identity of a live process; nothing when no such process runs (a zombie
// no longer runs).
std::optional<ProcessIdentity> liveProcess(int pid);

// Whether the recorded process still runs.
bool isRunning(const ProcessIdentity& process);

// Sends a signal to the recorded process if it still runs.
bool signalProcess(const ProcessIdentity& process, int signal);

}  // namespace launchctl
