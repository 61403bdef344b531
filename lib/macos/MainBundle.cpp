#include "macos/MainBundle.h"

#include "macos/linux/RunningExecutable.h"

#include <filesystem>

namespace macos {

namespace {

std::string& overrideSetting() {
    static std::string value;
    return value;
}

// The path without its last element; "/" stays "/".
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lastElement(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string mainBundleExecutablePath() {
    const std::string& overridden = overrideSetting();
    return overridden.empty() ? runningExecutablePath() : overridden;
}

std::string mainBundlePath() {
    const std::string executable = std::filesystem::path(mainBundleExecutablePath()).lexically_normal().string();
    const std::string folder = parentOf(executable);
    const std::string contents = parentOf(folder);
    if (lastElement(folder) == "MacOS" && lastElement(contents) == "Contents") {
        return parentOf(contents);
    }
    return folder;
}

void setMainExecutablePath(const std::string& path) {
    overrideSetting() = path;
}

}  // namespace macos
