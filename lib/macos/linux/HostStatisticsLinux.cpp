#include "macos/linux/FactFiles.h"
#include "macos/linux/LinuxSystemFacts.h"

#include <sstream>

namespace macos {

std::optional<ISystemFacts::VmStatistics> LinuxSystemFacts::vmStatistics() const {
    const std::uint64_t pageSize = kernelPageSize();
    const auto entries = memInfoKilobytes();
    if (pageSize == 0 || entries.count("MemFree") == 0) {
        return std::nullopt;
    }
    // Counts too large to be bytes mean the file is not what the kernel writes.
    bool fits = true;
    const auto pages = [&](std::initializer_list<const char*> keys) {
        std::uint64_t kilobytes = 0;
        for (const char* key : keys) {
            const auto found = entries.find(key);
            fits = fits && !__builtin_add_overflow(kilobytes, found == entries.end() ? 0 : found->second, &kilobytes);
        }
        const auto bytes = facts::scaled(kilobytes, 1024);
        fits = fits && bytes.has_value();
        return bytes.value_or(0) / pageSize;
    };
    VmStatistics stats;
    stats.freePages = pages({"MemFree"});
    stats.activePages = pages({"Active"});
    stats.inactivePages = pages({"Inactive"});
    // What can never be paged out: locked pages and the kernel's own memory.
    stats.wiredPages = pages({"Unevictable", "SUnreclaim", "KernelStack", "PageTables"});
    if (!fits) {
        return std::nullopt;
    }
    return stats;
}

std::optional<ISystemFacts::CpuLoad> LinuxSystemFacts::cpuLoad() const {
    // The first line sums all processors:
    // cpu user nice system idle iowait irq softirq steal ...
    const auto lines = facts::readLines("/proc/stat");
    if (lines.empty() || lines.front().compare(0, 4, "cpu ") != 0) {
        return std::nullopt;
    }
    std::istringstream in(lines.front().substr(4));
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0;
    if (!(in >> user >> nice >> system >> idle)) {
        return std::nullopt;
    }
    // Older kernels end the line early; what is missing counts as 0.
    std::uint64_t iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> iowait >> irq >> softirq >> steal;
    // A Mac knows four states: waiting for I/O is idle, interrupt work and
    // time taken by the hypervisor are the system's.
    return CpuLoad{user, system + irq + softirq + steal, idle + iowait, nice};
}

}  // namespace macos
