#pragma once

#include "KeepAlive.h"

#include <optional>
#include <string>
#include <vector>

namespace launchctl {

// What a job's property list says about running it.
struct JobDefinition {
    std::string label;
    std::vector<std::string> programArguments;
    std::string workingDirectory;
    bool runAtLoad = false;
    KeepAlive keepAlive;
};

// Reads the property list at the (absolute) path; nothing, with the reason
// on the standard error, when it is no valid job.
std::optional<JobDefinition> readJobDefinition(const std::string& path);

}  // namespace launchctl
