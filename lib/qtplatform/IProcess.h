#pragma once

#include <cstdint>

// Starts one program and keeps it running. An attached program is a child of
// this process and is restarted when it stops (at most 3 times in 10 seconds,
// then not for 5 minutes); a detached program runs on its own and is started
// again whenever the probe every 5 seconds finds it gone.
class IProcess {
public:
    enum class ProcessType : std::int32_t {
        Attached = 0,
        Detached = 1,
    };

    virtual ~IProcess() = default;

    // Queues the start; with waitForStart the adapter's thread then waits up
    // to 3 seconds for an attached child to come up.
    virtual void startProcess(bool waitForStart) = 0;
    // Sends the running program SIGTERM from the calling thread. A start
    // still queued when this is called does not take place.
    virtual void terminateProcess() = 0;
    // Queues a SIGKILL of an attached child.
    virtual void killProcess() = 0;
    // Whether an attached child is restarted when it stops; switching it on
    // starts a child that does not run.
    virtual void overseeProcess(bool on) = 0;
};
