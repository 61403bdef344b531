#pragma once

#include <tuple>

namespace macos {

// The macOS version that the program believes it runs on. It decides which
// privacy permissions remote control needs; Linux has none of its own to
// report, so it is a setting, made at start-up or by tests.
struct SystemVersion {
    int major = 10;
    int minor = 15;
    int patch = 0;

    friend bool operator<(const SystemVersion& a, const SystemVersion& b) {
        return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
    }
    friend bool operator>=(const SystemVersion& a, const SystemVersion& b) { return !(a < b); }
    friend bool operator==(const SystemVersion& a, const SystemVersion& b) {
        return std::tie(a.major, a.minor, a.patch) == std::tie(b.major, b.minor, b.patch);
    }
};

// 10.15 until set: the newest version whose permission rules the program
// tells apart.
void setSystemVersion(const SystemVersion& version);
SystemVersion systemVersion();

// The Core Foundation version number of the running system
// (kCFCoreFoundationVersionNumber), which gates some facilities; 1665.15,
// that of 10.15, until set.
void setCoreFoundationVersionNumber(double number);
double coreFoundationVersionNumber();

}  // namespace macos
