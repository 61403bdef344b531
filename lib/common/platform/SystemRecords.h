#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The records of the machine's facts that the session and the unattended
// daemon send; the JSON key of each field is its name.
namespace platform {

struct ProcessorInfo {
    std::wstring name;  // the processor's brand text
    std::wstring architecture;
    std::uint64_t clockFrequency = 0;  // hertz
    std::uint32_t coreCount = 0;
    std::uint32_t logicalProcessorCount = 0;
    std::vector<std::string> features;  // left empty on this platform
};

using SystemTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

struct OperatingEnvironment {
    std::wstring osName;
    std::wstring osVersion;
    std::wstring computerName;
    std::wstring systemModel;
    std::wstring systemManufacturer;
    ProcessorInfo processor;
    std::wstring biosVersion;
    std::wstring windowsDirectory;
    std::wstring systemDirectory;
    SystemTimePoint lastBootTime{};
};

// Byte counts.
struct MemoryUsage {
    std::uint64_t totalPhysicalMemory = 0;
    std::uint64_t freePhysicalMemory = 0;
    std::uint64_t totalVirtualMemory = 0;
    std::uint64_t freeVirtualMemory = 0;
};

struct VolumeInfo {
    std::wstring name;
    std::wstring type;
    std::wstring driveLetter;
    std::wstring mountPoint;
    std::wstring fileSystem;
    std::uint64_t totalSpace = 0;
    std::uint64_t freeSpace = 0;
};

// A 6-byte hardware address followed by two zero bytes.
struct MACAddress {
    std::array<std::uint8_t, 8> bytes{};

    // 16 lower-case hexadecimal digits, so every address ends in "0000".
    std::string toString() const;
};

struct MACAddressInfo {
    MACAddress address;
    std::string description;  // left empty on this platform
};

}  // namespace platform
