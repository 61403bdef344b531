#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// What tests/peers/launch_recorder.py wrote about how it was started.
struct LaunchRecord {
    std::vector<std::string> argv;
    std::string cwd;
    int pid = 0;
    int sid = 0;
    std::vector<int> fds;
};

// The peer as a program: /usr/bin/python3 and the script.
std::vector<std::string> launchRecorderCommand();

// The record once the file is complete; nothing when it is missing or bad.
std::optional<LaunchRecord> readLaunchRecord(const std::string& path);

// Waits up to ten seconds for the record.
std::optional<LaunchRecord> waitForLaunchRecord(const std::string& path);

// One start of the peer: its process and when the system made it, in seconds
// since the machine booted (at the system's tick of 10 ms), however long the
// peer then took to come up.
struct LaunchStart {
    int pid = 0;
    double time = 0;
};

// Every start recorded for RECORD_FILE so far, in order.
std::vector<LaunchStart> readLaunchStarts(const std::string& recordPath);

// Whether a process with this id still runs (and is no zombie).
bool processRuns(int pid);

}  // namespace testsupport
