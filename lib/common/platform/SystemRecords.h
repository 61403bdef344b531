#pragma once

#include "common/datetime/TimePointJson.h"
#include "persistence/JsonValue.h"
#include "persistence/MemberVariable.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The records of the machine's facts that the session and the unattended
// daemon send. Each names its members for the JSON writer in its Persist, in
// the order they are written; the JSON key of each field is its name. Wide
// texts are written as UTF-8, a moment as its UTC date and time to the second
// ("2021-03-04T05:06:07").
namespace platform {

struct ProcessorInfo {
    std::wstring name;  // the processor's brand text
    std::wstring architecture;
    std::uint64_t clockFrequency = 0;  // hertz
    std::uint32_t coreCount = 0;
    std::uint32_t logicalProcessorCount = 0;
    std::vector<std::string> features;  // left empty on this platform

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("name", &name) & member_variable("architecture", &architecture)
            & member_variable("clockFrequency", &clockFrequency) & member_variable("coreCount", &coreCount)
            & member_variable("logicalProcessorCount", &logicalProcessorCount)
            & member_variable("features", &features);
    }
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

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("osName", &osName) & member_variable("osVersion", &osVersion)
            & member_variable("computerName", &computerName) & member_variable("systemModel", &systemModel)
            & member_variable("systemManufacturer", &systemManufacturer) & member_variable("processor", &processor)
            & member_variable("biosVersion", &biosVersion) & member_variable("windowsDirectory", &windowsDirectory)
            & member_variable("systemDirectory", &systemDirectory) & member_variable("lastBootTime", &lastBootTime);
    }
};

// Byte counts.
struct MemoryUsage {
    std::uint64_t totalPhysicalMemory = 0;
    std::uint64_t freePhysicalMemory = 0;
    std::uint64_t totalVirtualMemory = 0;
    std::uint64_t freeVirtualMemory = 0;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("totalPhysicalMemory", &totalPhysicalMemory)
            & member_variable("freePhysicalMemory", &freePhysicalMemory)
            & member_variable("totalVirtualMemory", &totalVirtualMemory)
            & member_variable("freeVirtualMemory", &freeVirtualMemory);
    }
};

struct VolumeInfo {
    std::wstring name;
    std::wstring type;
    std::wstring driveLetter;
    std::wstring mountPoint;
    std::wstring fileSystem;
    std::uint64_t totalSpace = 0;
    std::uint64_t freeSpace = 0;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("name", &name) & member_variable("type", &type)
            & member_variable("driveLetter", &driveLetter) & member_variable("mountPoint", &mountPoint)
            & member_variable("fileSystem", &fileSystem) & member_variable("totalSpace", &totalSpace)
            & member_variable("freeSpace", &freeSpace);
    }
};

// A 6-byte hardware address followed by two zero bytes.
struct MACAddress {
    std::array<std::uint8_t, 8> bytes{};

    // 16 lower-case hexadecimal digits, so every address ends in "0000".
    std::string toString() const;
    // Its text form as a JSON string.
    bool ToJSON(rapidjson::Value& value, persistence::JsonAllocator& allocator) const;
};

struct MACAddressInfo {
    MACAddress address;
    std::string description;  // left empty on this platform

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("address", &address) & member_variable("description", &description);
    }
};

}  // namespace platform
