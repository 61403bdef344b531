#include "macos/linux/FactFiles.h"
#include "macos/linux/LinuxSystemFacts.h"

#include <sstream>

#include <unistd.h>

namespace macos {

std::shared_ptr<ISystemFacts> ISystemFacts::create() {
    return std::make_shared<LinuxSystemFacts>();
}

std::uint64_t kernelPageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::optional<std::string> cpuInfoValue(const std::string& key) {
    for (const auto& line : facts::readLines("/proc/cpuinfo")) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && facts::trim(line.substr(0, colon)) == key) {
            return facts::trim(line.substr(colon + 1));
        }
    }
    return std::nullopt;
}

std::map<std::string, std::uint64_t> memInfoKilobytes() {
    std::map<std::string, std::uint64_t> entries;
    for (const auto& line : facts::readLines("/proc/meminfo")) {
        const auto colon = line.find(':');
        std::istringstream in(line.substr(colon == std::string::npos ? line.size() : colon + 1));
        std::uint64_t value = 0;
        if (colon != std::string::npos && in >> value) {
            entries[line.substr(0, colon)] = value;
        }
    }
    return entries;
}

}  // namespace macos
