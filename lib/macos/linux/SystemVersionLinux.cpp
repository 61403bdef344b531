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
double& coreFoundationSetting() {
    static double number = 1665.15;
    return number;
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

void setCoreFoundationVersionNumber(double number) {
    std::lock_guard<std::mutex> lock(versionMutex());
    coreFoundationSetting() = number;
}

double coreFoundationVersionNumber() {
    std::lock_guard<std::mutex> lock(versionMutex());
    return coreFoundationSetting();
}

}  // namespace macos
