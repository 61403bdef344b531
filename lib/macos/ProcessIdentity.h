#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace macos {

// A process named by its id and its start time, so that a recorded process
// never points at an unrelated one that later got the same id.
struct ProcessIdentity {
    int pid = 0;
    std::uint64_t startTime = 0;
};

// The system's table of processes, as far as starting and signalling programs
// by identity needs it.
class IProcessTable {
public:
    virtual ~IProcessTable();

    // The identity of a live process; nothing for an id of 0 or below, or when
    // no such process runs (a zombie no longer runs).
    virtual std::optional<ProcessIdentity> liveProcess(int pid) const = 0;
    // Whether the recorded process still runs.
    virtual bool isRunning(const ProcessIdentity& process) const = 0;
    // Sends a signal to the recorded process if it still runs; false when it
    // does not or the signal could not be sent.
    virtual bool signalProcess(const ProcessIdentity& process, int signal) = 0;

    // The Linux implementation.
    static std::shared_ptr<IProcessTable> create();
};

// The table the program uses; tests install a double. Passing nullptr
// restores the real one. Set at start-up or by tests only.
std::shared_ptr<IProcessTable> processTable();
void setProcessTable(std::shared_ptr<IProcessTable> table);

}  // namespace macos
