/*
 * Keeps two process-wide settings in function-local statics, built on first use, and works out the
 * launchctl call afresh whenever its setting is empty.
 */
#include "macos/LaunchdTools.h"

#include "macos/linux/RunningExecutable.h"

namespace macos {

namespace {
std::vector<std::string>& launchctlSetting() {
    static std::vector<std::string> value;
    return value;
}
std::string& suSetting() {
    static std::string value = "/bin/su";
    return value;
}
}  // namespace

void setLaunchctlCommand(const std::vector<std::string>& command) {
    launchctlSetting() = command;
}

std::vector<std::string> launchctlCommand() {
    if (!launchctlSetting().empty()) {
        return launchctlSetting();
    }
    const std::string executable = runningExecutablePath();
    const auto slash = executable.find_last_of('/');
    // "/opt/q/role" gives "/opt/q/launchctl" and "/role" gives "/launchctl"; a path with no slash
    // falls back to "./launchctl".
    const std::string folder = slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
    return {folder + "/launchctl"};
}

void setSuPath(const std::string& path) {
    suSetting() = path;
}

const std::string& suPath() {
    return suSetting();
}

}  // namespace macos
