#pragma once

#include "macos/ProcessRunner.h"

#include <string>
#include <vector>

namespace common::launchd {

// Runs launchctl with the subcommand and its arguments and waits for it.
macos::IProcessRunner::Result runLaunchctl(const std::vector<std::string>& arguments);

// Runs the same launchctl call in the login context of another user, through
// su, and returns su's exit status.
int runLaunchctlAsUser(const std::string& user, const std::vector<std::string>& arguments);

// The word quoted for a POSIX shell, so that the shell reads it back
// unchanged whatever it holds.
std::string shellQuoted(const std::string& word);

}  // namespace common::launchd
