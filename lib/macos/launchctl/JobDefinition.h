#pragma once

#include "KeepAlive.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace launchctl {

// As long as launchd lets a job handle SIGTERM before it sends SIGKILL,
// unless the job's "ExitTimeOut" says otherwise.
inline constexpr std::chrono::seconds kExitTimeout{20};

// What a job's property list says about running it.
struct JobDefinition {
    std::string label;
    std::vector<std::string> programArguments;
    std::string workingDirectory;
    bool runAtLoad = false;
    KeepAlive keepAlive;
    // A positive "ExitTimeOut" in seconds.
    std::chrono::seconds exitTimeout = kExitTimeout;
};

// Reads the property list at the (absolute) path; nothing, with the reason
// on the standard error, when it is no valid job.
std::optional<JobDefinition> readJobDefinition(const std::string& path);

}  // namespace launchctl
