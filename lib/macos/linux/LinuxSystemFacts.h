#pragma once

#include "macos/SystemFacts.h"

#include <map>

namespace macos {

// The facts from /proc, /sys and /etc under the system root, the interface
// list from getifaddrs and the volumes' sizes from statvfs. Each area lives in
// its own file (Sysctl, HostStatistics, Processes, Interfaces, Volumes,
// SystemProfile).
class LinuxSystemFacts final : public ISystemFacts {
public:
    std::optional<std::string> sysctlString(const std::string& name) const override;
    std::optional<std::int64_t> sysctlInteger(const std::string& name) const override;
    std::optional<TimeValue> bootTime() const override;
    std::optional<VmStatistics> vmStatistics() const override;
    std::optional<CpuLoad> cpuLoad() const override;
    std::optional<std::vector<ProcessSample>> processes() const override;
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() const override;
    std::optional<std::vector<InterfaceCounters>> interfaceCounters() const override;
    std::optional<std::vector<MountedVolume>> mountedVolumes() const override;
    std::string operatingSystemName() const override;
    std::string operatingSystemVersionString() const override;
    std::string bootRomVersion() const override;
    std::string localizedHostName() const override;
    std::string localeIdentifier() const override;
};

// The page size of the running kernel, which the proc files count in.
std::uint64_t kernelPageSize();

// The value of the first "key : value" line of /proc/cpuinfo with that key.
std::optional<std::string> cpuInfoValue(const std::string& key);

// The "Key:  value kB" entries of /proc/meminfo, in kilobytes; empty when it
// cannot be read.
std::map<std::string, std::uint64_t> memInfoKilobytes();

}  // namespace macos
