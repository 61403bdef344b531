#pragma once

#include "macos/ProcessIdentity.h"

#include <chrono>
#include <optional>
#include <string>

namespace launchctl {

// A job's supervisor does what launchd does for a loaded job: it starts the
// job's program as its child (in a session of its own, in the job's working
// folder), and when the program ends it records how, and starts it again as
// the job's KeepAlive asks, no sooner than the throttle interval after the
// last start. It ends when the job ends for good, or when the job is
// unloaded: a SIGTERM from launchctl makes it stop the program (SIGTERM, and
// SIGKILL once the job's exit timeout has passed) and never start it again. Every
// change it records goes through the state folder's lock, and it acts only
// while the job's record names it as the supervisor.
struct Supervision {
    std::string stateFolder;
    std::string plistPath;
    std::chrono::milliseconds throttle;
};

// A started job: its program's process and the supervisor watching it.
struct SupervisedStart {
    macos::ProcessIdentity process;
    macos::ProcessIdentity supervisor;
};

// Starts a supervisor for the job and waits for its first start of the
// program. Nothing, with the reason on the standard error, when the program
// could not be started (the supervisor then ends by itself).
std::optional<SupervisedStart> startSupervisor(const Supervision& supervision);

// The supervisor's own process: runs until the job ends for good or is
// unloaded. Its standard output receives the outcome of the first start.
int supervise(const Supervision& supervision);

}  // namespace launchctl
