#include "macos/linux/FactFiles.h"
#include "macos/linux/LinuxSystemFacts.h"

#include <cmath>
#include <map>
#include <sstream>

namespace macos {

namespace {

std::optional<std::string> withTerminator(const std::string& value) {
    if (value.empty()) {
        return std::nullopt;
    }
    return value + std::string(1, '\0');
}

constexpr std::int64_t kCpuArchAbi64 = 0x1000000;

// The CPU_TYPE_* value a Mac reports for the machine the kernel runs on.
std::optional<std::int64_t> cpuTypeOf(const std::string& machine) {
    static const std::map<std::string, std::int64_t> types = {
        {"x86_64", 0x1000007},  {"i386", 7},  {"i486", 7},    {"i586", 7},
        {"i686", 7},            {"aarch64", 0x100000C},       {"arm64", 0x100000C},
        {"arm", 12},            {"armv7l", 12},               {"ppc", 18},
        {"ppc64", 0x1000012},   {"ppc64le", 0x1000012},       {"sparc", 14},
        {"sparc64", 14},        {"m68k", 6},                  {"parisc", 11},
    };
    const auto found = types.find(machine);
    if (found == types.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace

std::optional<std::string> LinuxSystemFacts::sysctlString(const std::string& name) const {
    if (name == "kern.hostname") {
        return withTerminator(facts::firstLine("/proc/sys/kernel/hostname"));
    }
    if (name == "hw.model") {
        return withTerminator(facts::firstLine("/sys/class/dmi/id/product_name"));
    }
    if (name == "machdep.cpu.brand_string") {
        return withTerminator(cpuInfoValue("model name").value_or(""));
    }
    return std::nullopt;
}

std::optional<std::int64_t> LinuxSystemFacts::sysctlInteger(const std::string& name) const {
    if (name == "hw.cputype") {
        return cpuTypeOf(facts::firstLine("/proc/sys/kernel/arch"));
    }
    if (name == "hw.cpu64bit_capable") {
        // The processor types of 64-bit machines carry the 64-bit ABI bit.
        const auto type = cpuTypeOf(facts::firstLine("/proc/sys/kernel/arch"));
        if (!type) {
            return std::nullopt;
        }
        return (*type & kCpuArchAbi64) != 0 ? 1 : 0;
    }
    if (name == "hw.cpufrequency") {
        const auto mhz = cpuInfoValue("cpu MHz");
        if (!mhz) {
            return std::nullopt;
        }
        std::istringstream in(*mhz);
        double value = 0;
        // Hertz must fit the 64-bit value.
        if (!(in >> value) || value <= 0 || value * 1e6 >= 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(std::llround(value * 1e6));
    }
    if (name == "hw.memsize") {
        const auto entries = memInfoKilobytes();
        const auto total = entries.find("MemTotal");
        const auto bytes = total == entries.end() ? std::nullopt : facts::scaled(total->second, 1024);
        if (!bytes || *bytes > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*bytes);
    }
    if (name == "hw.pagesize") {
        const std::uint64_t size = kernelPageSize();
        if (size == 0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(size);
    }
    return std::nullopt;
}

std::optional<ISystemFacts::TimeValue> LinuxSystemFacts::bootTime() const {
    // "btime" is the boot instant in seconds since 1970, as the kernel keeps
    // it; one that microseconds cannot express is no boot instant.
    for (const auto& line : facts::readLines("/proc/stat")) {
        if (line.compare(0, 6, "btime ") == 0) {
            std::istringstream in(line.substr(6));
            std::int64_t seconds = 0;
            if (in >> seconds && seconds >= -kLongestTimeValueSeconds && seconds <= kLongestTimeValueSeconds) {
                return TimeValue{seconds, 0};
            }
        }
    }
    return std::nullopt;
}

}  // namespace macos
