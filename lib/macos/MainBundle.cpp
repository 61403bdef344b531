/*
 * Works out the bundle purely from the text of the executable's path, without looking at the disk.
 * The path, overridden or real, is normalised first, and its last folders then decide between the
 * two layouts.
 */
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

// Collapses "." and ".." elements and doubled slashes, which would otherwise upset the comparison
// of folder names; symbolic links are not resolved.
std::string normalisedExecutable() {
    return std::filesystem::path(mainBundleExecutablePath()).lexically_normal().string();
}

}  // namespace

std::string mainBundleExecutablePath() {
    const std::string& overridden = overrideSetting();
    return overridden.empty() ? runningExecutablePath() : overridden;
}

bool runsFromApplicationBundle() {
    const std::string folder = parentOf(normalisedExecutable());
    return lastElement(folder) == "MacOS" && lastElement(parentOf(folder)) == "Contents";
}

std::string mainBundlePath() {
    const std::string folder = parentOf(normalisedExecutable());
    // For "/A/X.app/Contents/MacOS/exe" the folder is "/A/X.app/Contents/MacOS", and two steps up
    // give "/A/X.app".
    return runsFromApplicationBundle() ? parentOf(parentOf(folder)) : folder;
}

void setMainExecutablePath(const std::string& path) {
    overrideSetting() = path;
}

}  // namespace macos
