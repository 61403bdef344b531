#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace macos {

// The facts of the machine that a Mac gives through sysctl, the host and task
// statistics of the Mach kernel, the interface list and the mounted file
// systems, in the shape those calls give them. Every query answers "not read"
// (nullopt or an empty text) instead of failing; the callers decide what a
// missing fact means.
class ISystemFacts {
public:
    // The kernel's time stamp of the boot (kern.boottime).
    struct TimeValue {
        std::int64_t seconds = 0;
        std::int32_t microseconds = 0;
    };
    // The most seconds, either way of 1970, whose microseconds still fit a
    // signed 64-bit count.
    static constexpr std::int64_t kLongestTimeValueSeconds = INT64_MAX / 1000000 - 1;

    // Page counts of the host's virtual-memory statistics.
    struct VmStatistics {
        std::uint64_t freePages = 0;
        std::uint64_t activePages = 0;
        std::uint64_t inactivePages = 0;
        std::uint64_t wiredPages = 0;
    };

    // The host's processor load counters, in ticks summed over all processors.
    struct CpuLoad {
        std::uint64_t user = 0;
        std::uint64_t system = 0;
        std::uint64_t idle = 0;
        std::uint64_t nice = 0;
    };

    // One process whose task could be inspected.
    struct ProcessSample {
        std::int32_t pid = 0;
        std::string path;  // the executable's full path; empty when it cannot be read
        std::uint64_t residentBytes = 0;
        std::uint64_t virtualBytes = 0;
        std::uint64_t userMicros = 0;    // processor time of all its threads
        std::uint64_t systemMicros = 0;
    };

    // One entry of the interface list.
    struct InterfaceAddress {
        enum class Family { None, Link, IPv4, Other };
        std::string name;
        bool loopback = false;
        Family family = Family::None;
        // Link: the hardware address (may be shorter than 6 bytes or empty);
        // IPv4: the 4 address bytes in network order; otherwise empty.
        std::vector<std::uint8_t> address;
    };

    // The byte counters of one interface.
    struct InterfaceCounters {
        std::string name;
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };

    struct MountedVolume {
        std::string from;        // the mounted-from name, such as a device path
        std::string type;        // the file-system type name
        std::string mountPoint;
        std::uint64_t blockSize = 0;
        std::uint64_t totalBlocks = 0;
        std::uint64_t freeBlocks = 0;  // free to the superuser
    };

    // The facts of the running system, read under macos::systemRoot().
    static std::shared_ptr<ISystemFacts> create();

    virtual ~ISystemFacts() = default;

    // Text values by their sysctl name ("kern.hostname", "hw.model",
    // "machdep.cpu.brand_string"), as sysctl hands them over: the value's
    // bytes followed by its terminating zero byte.
    virtual std::optional<std::string> sysctlString(const std::string& name) const = 0;
    // Integer values by their sysctl name ("hw.cputype", "hw.cpu64bit_capable",
    // "hw.cpufrequency", "hw.memsize", "hw.pagesize").
    virtual std::optional<std::int64_t> sysctlInteger(const std::string& name) const = 0;
    virtual std::optional<TimeValue> bootTime() const = 0;

    virtual std::optional<VmStatistics> vmStatistics() const = 0;
    virtual std::optional<CpuLoad> cpuLoad() const = 0;

    // The process table, each process that can be inspected, by ascending
    // pid; nullopt when the table itself cannot be read.
    virtual std::optional<std::vector<ProcessSample>> processes() const = 0;

    virtual std::optional<std::vector<InterfaceAddress>> interfaceAddresses() const = 0;
    // Every interface's counters, the loopback included.
    virtual std::optional<std::vector<InterfaceCounters>> interfaceCounters() const = 0;

    virtual std::optional<std::vector<MountedVolume>> mountedVolumes() const = 0;

    // What system_profiler and the process information report on a Mac.
    virtual std::string operatingSystemName() const = 0;           // "os_version"
    virtual std::string operatingSystemVersionString() const = 0;  // "Version 13.4 (Build 22F66)"
    virtual std::string bootRomVersion() const = 0;                // "boot_rom_version"
    // The computer's name as the user gave it (NSHost's localized name).
    virtual std::string localizedHostName() const = 0;
    // The identifier of the current locale, such as "en_US".
    virtual std::string localeIdentifier() const = 0;
};

}  // namespace macos
