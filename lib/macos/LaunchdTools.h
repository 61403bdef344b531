#pragma once

#include <string>
#include <vector>

namespace macos {

// The tools through which the program talks to launchd. Settings, set at
// start-up or by tests only.

// The launchctl call: its program path, then any options that go before the
// subcommand. By default our own launchctl next to the running executable, as
// it is installed beside the role executables.
void setLaunchctlCommand(const std::vector<std::string>& command);
std::vector<std::string> launchctlCommand();

// launchctl's exit status for a job it does not know ("Could not find
// specified service"), as launchd gives it: removing such a job found
// nothing to stop, which is no failure to stop it.
inline constexpr int kLaunchctlNoSuchJob = 113;

// The tool that runs a command in another user's login context: "/bin/su".
void setSuPath(const std::string& path);
const std::string& suPath();

}  // namespace macos
