#include "macos/SystemVersion.h"

#include <mutex>

namespace macos {

namespace {
std::mutex& versionMutex() {
    static std::mutex mutex;
    return mutex;
}
SystemVersion& versionSetting() {
    static SystemVersion version;
    return version;
}
}  // namespace

void setSystemVersion(const SystemVersion& version) {
    std::lock_guard<std::mutex> lock(versionMutex());
    versionSetting() = version;
}

SystemVersion systemVersion() {
    std::lock_guard<std::mutex> lock(versionMutex());
    return versionSetting();
}

}  // namespace macos
