#include "macos/BundleResources.h"

#include <filesystem>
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
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return {};
    }
    const std::filesystem::path folder = executable.parent_path();
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        return (folder.parent_path() / "Resources").string();
    }
    return folder.string();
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
    resourceSetting() = path;
}

}  // namespace macos
