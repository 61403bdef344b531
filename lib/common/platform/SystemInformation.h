#pragma once

#include "common/platform/SystemRecords.h"

#include <memory>
#include <string>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace macos {
class ISystemFacts;
}  // namespace macos

namespace platform {

// The operating-system version text of the process information, such as
// "Version 13.4 (Build 22F66)".
std::wstring GetOperatingSystemVersion();

// Reads the operating-system, hardware, user and memory facts afresh on every
// call. A fact that cannot be read is an empty text, zero or an empty list.
class SystemInformation {
public:
    SystemInformation();
    explicit SystemInformation(std::shared_ptr<macos::ISystemFacts> facts);
    ~SystemInformation();
    SystemInformation(const SystemInformation&) = delete;
    SystemInformation& operator=(const SystemInformation&) = delete;

    OperatingEnvironment GetOperatingEnvironmentData() const;
    MemoryUsage GetMemoryUsage() const;

    std::wstring GetOSName() const;
    std::wstring GetOSVersion() const;
    std::wstring GetLocalComputerName() const;
    std::wstring GetSystemModel() const;
    std::wstring GetSystemManufacturer() const;
    ProcessorInfo GetProcessor() const;
    std::wstring GetBIOSVersion() const;
    std::wstring GetWindowsFolder() const;
    std::wstring GetSystemFolder() const;
    std::wstring GetUserLocale() const;
    // The instant the system booted; the epoch when it cannot be read.
    SystemTimePoint GetLastBootTime() const;
    std::wstring GetCurrentUserName() const;

    std::uint64_t GetTotalPhysicalMemory() const;
    std::uint64_t GetFreePhysicalMemory() const;
    std::uint64_t GetTotalVirtualMemory() const;
    std::uint64_t GetFreeVirtualMemory() const;

    // One entry per link-level address of a non-loopback interface, in the
    // interface list's order.
    std::vector<MACAddressInfo> GetMACAddresses() const;
    // One entry per mounted file system.
    std::vector<VolumeInfo> GetLogicalDrives() const;

private:
    std::wstring sysctlText(const std::string& name) const;
    std::uint64_t pageSize() const;

    std::unique_ptr<common::ILogger> _logger;
    std::shared_ptr<macos::ISystemFacts> _facts;
};

}  // namespace platform
