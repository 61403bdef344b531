/*
 * Packs the system version, server flag and processor into two integer codes. ZQXOSType gathers
 * the facts through the macos helpers, versionCode maps the version, and the parts are joined with
 * bitwise or, which works because each has its own bits. The processor is settled before either
 * output is written.
 */
#include "inputlib/ZQXOSType.h"

#include "macos/SystemFacts.h"
#include "macos/SystemRoot.h"
#include "macos/SystemVersion.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr unsigned int kServer = 0x10000;
constexpr unsigned int kMacPlatform = 3;
constexpr unsigned int kLaterThanKnown = 0xFF00;

constexpr std::int64_t kCpuTypeX86 = 7;
constexpr std::int64_t kCpuTypeX86_64 = 7 | 0x1000000;
constexpr std::int64_t kCpuTypePowerPC = 18;
constexpr std::int64_t kCpuTypePowerPC64 = 18 | 0x1000000;

bool isServer() {
    std::error_code ignored;
    // This overload does not throw when the lookup fails: it answers false, and the system counts
    // as no server.
    return std::filesystem::exists(macos::systemPath("/System/Library/CoreServices/ServerVersion.plist"), ignored);
}

// The version code from the process information's operating-system
// version, which every supported system answers.
unsigned int versionCode(const macos::SystemVersion& version, unsigned int server) {
    if (version.major > 10) {
        return kLaterThanKnown;
    }
    if (version.minor >= 9 && version.minor <= 14) {
        // Minor 9 gives 7 << 8 = 0x700. The server flag is added in this range only.
        return (static_cast<unsigned int>(version.minor - 2) << 8) | server;
    }
    if (version.minor >= 15) {
        return kLaterThanKnown;
    }
    return 0;
}

}  // namespace

bool ZQXOSType(unsigned int* type, unsigned int* version) {
    const unsigned int server = isServer() ? kServer : 0;
    const macos::SystemVersion believed = macos::systemVersion();
    const unsigned int code = versionCode(believed, server);

    const auto facts = macos::ISystemFacts::create();
    // A missing value becomes -1, which matches no known processor type.
    const std::int64_t cpuType = facts->sysctlInteger("hw.cputype").value_or(-1);
    const std::int64_t capable64 = facts->sysctlInteger("hw.cpu64bit_capable").value_or(0);
    unsigned int processor = 0;
    if (cpuType == kCpuTypeX86 || cpuType == kCpuTypeX86_64) {
        processor = capable64 != 0 ? 0x1000000 : 0;
    } else if (cpuType == kCpuTypePowerPC) {
        processor = 0x3000000;
    } else if (cpuType == kCpuTypePowerPC64) {
        processor = 0x4000000;
    } else {
        return false;
    }
    // Either pointer may be null. A 64-bit capable x86 on 10.14, not a server, gives 0xC00 |
    // 0x1000000 | 3 = 0x1000C03.
    if (type != nullptr) {
        *type = code | processor | kMacPlatform;
    }
    // Each number is cut to eight bits so that it cannot spill into its neighbour: 10.14.6 gives
    // 0x0A0E06.
    if (version != nullptr) {
        *version = (static_cast<unsigned int>(believed.patch) & 0xFF) |
                   ((static_cast<unsigned int>(believed.minor) & 0xFF) << 8) |
                   ((static_cast<unsigned int>(believed.major) & 0xFF) << 16);
    }
    return true;
}
