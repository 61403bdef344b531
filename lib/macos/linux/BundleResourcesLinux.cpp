/*
 * Finds the folder of the main bundle's resources and single files in it. A folder set by the
 * program wins; otherwise it is worked out from the executable on each call.
 */
#include "macos/BundleResources.h"

#include "macos/MainBundle.h"

#include <sys/stat.h>

#include <mutex>

namespace macos {

namespace {

std::mutex& settingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& resourceSetting() {
    static std::string path;
    return path;
}

std::string resourcesOfExecutable() {
    if (mainBundleExecutablePath().empty()) {
        return {};
    }
    return runsFromApplicationBundle() ? mainBundlePath() + "/Contents/Resources" : mainBundlePath();
}

}  // namespace

std::string mainBundleResourcePath() {
    {
        std::lock_guard<std::mutex> lock(settingMutex());
        if (!resourceSetting().empty()) {
            return resourceSetting();
        }
    }
    return resourcesOfExecutable();
}

void setMainBundleResourcePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(settingMutex());
    // An empty path brings back the folder derived from the executable.
    resourceSetting() = path;
}

std::string pathForResource(const std::string& name, const std::string& extension) {
    const std::string folder = mainBundleResourcePath();
    if (folder.empty() || name.empty()) {
        return {};
    }
    // Name "icon" with extension "png" gives "icon.png" in the folder; without an extension no dot
    // is added.
    const std::string path = folder + "/" + name + (extension.empty() ? "" : "." + extension);
    struct stat info {};
    // Links are followed, but a folder of that name does not count.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string();
}

}  // namespace macos
