/*
 * Defines plain records and the way each lists itself to an archive. Persist passes the archive a
 * chain of key and member address pairs, so the archive type decides what is done with them and
 * the records hold no writing code. SystemParameters gathers these records and those of
 * SystemRecords.h, and its archive call reaches the nested ones. Filling the fields is left to the
 * code that creates a record, and this has to happen before Persist is called.
 */
#pragma once

#include "common/platform/SystemRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The snapshot of the machine that the technician's console shows, and the
// records of its parts. The JSON format defines more parts than this
// platform reads; those stay absent.
namespace platform {

struct UserInfo {
    std::wstring userName;
    std::vector<std::wstring> userGroups;
    std::wstring locale;
    std::wstring timeZone;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        // The keys are separate string literals: renaming a field does not change its key, and a
        // field that is not listed here is silently left out. The order of the chain is the order
        // in which the archive receives the members.
        archive & member_variable("userName", &userName) & member_variable("userGroups", &userGroups)
            & member_variable("locale", &locale) & member_variable("timeZone", &timeZone);
    }
};

struct WindowInfo {
    std::wstring windowTitle;
    std::wstring className;
    std::uint64_t pid = 0;
    std::wstring location;

    // Not const, because the archive gets pointers to the members themselves. A const record
    // therefore cannot call it.
    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("windowTitle", &windowTitle) & member_variable("className", &className)
            & member_variable("pid", &pid) & member_variable("location", &location);
    }
};

struct ProcessInfo {
    // 64 bits wide and unsigned, so a signed process id such as -1 would turn into a huge number
    // here.
    std::uint64_t pid = 0;
    std::wstring fileName;
    std::wstring location;
    std::uint64_t physicalMemoryUsage = 0;
    std::uint64_t virtualMemoryUsage = 0;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("pid", &pid) & member_variable("fileName", &fileName)
            & member_variable("location", &location) & member_variable("physicalMemoryUsage", &physicalMemoryUsage)
            & member_variable("virtualMemoryUsage", &virtualMemoryUsage);
    }
};

// The three service enumerations are written by name; a value without one
// (0 among them) is "Unknown".
enum class ServiceType : std::uint32_t {
    Unknown = 0,
    FileSystemDriver = 1,
    KernelDriver = 2,
    OwnProcess = 3,
    SharedProcess = 4,
};

// The numbers are this enumeration's own. Windows numbers a stopped service 1, whereas Stopped is
// 7 here, so a Windows state has to be mapped by meaning and not cast. Some values agree by
// chance, such as 4 for running, which can hide such a mistake.
enum class ServiceState : std::uint32_t {
    Unknown = 0,
    ContinuePending = 1,
    Pausing = 2,
    Paused = 3,
    Running = 4,
    Starting = 5,
    Stopping = 6,
    Stopped = 7,
};

// Also numbered differently from Windows, where automatic start is 2 and boot start is 0.
enum class ServiceStartType : std::uint32_t {
    Unknown = 0,
    AutoStart = 1,
    BootStart = 2,
    DemandStart = 3,
    Disabled = 4,
    SystemStart = 5,
};

// Declared in the namespace of the enumerations, so that argument-dependent lookup can find the
// right overload from a template in another namespace.
const char* JsonText(ServiceType type);
const char* JsonText(ServiceState state);
const char* JsonText(ServiceStartType startType);

// Written as its number.
enum class StartupType : std::int32_t {};

struct ServiceInfo {
    std::wstring displayName;
    std::wstring serviceName;
    // The three enumeration fields start as Unknown, so a record filled only in part gives
    // "Unknown" for the rest and not an indeterminate value.
    ServiceType serviceType = ServiceType::Unknown;
    std::wstring serviceLocation;
    ServiceState currentState = ServiceState::Unknown;
    ServiceStartType startType = ServiceStartType::Unknown;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("displayName", &displayName) & member_variable("serviceName", &serviceName)
            & member_variable("serviceType", &serviceType) & member_variable("serviceLocation", &serviceLocation)
            & member_variable("currentState", &currentState) & member_variable("startType", &startType);
    }
};

struct StartupInfo {
    std::wstring name;
    std::wstring description;
    std::wstring location;
    // The braces set it to 0. The enumeration names no values, so any other number has to be
    // converted explicitly, as in StartupType{2}.
    StartupType type{};

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("name", &name) & member_variable("description", &description)
            & member_variable("location", &location) & member_variable("type", &type);
    }
};

struct InstalledApplicationInfo {
    std::wstring name;
    std::wstring publisher;
    // A narrow string, unlike the neighbouring wide texts, so a wide version text must be
    // converted before it is stored.
    std::string version;
    std::wstring location;
    // 0 is also what a record holds when its size was never set; the two cases look the same.
    std::uint64_t estimatedSize = 0;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("name", &name) & member_variable("publisher", &publisher)
            & member_variable("version", &version) & member_variable("location", &location)
            & member_variable("estimatedSize", &estimatedSize);
    }
};

struct DeviceInfo {
    std::wstring name;
    std::wstring type;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("name", &name) & member_variable("type", &type);
    }
};

struct BrowserInfo {
    std::wstring name;
    std::string icon;
    std::wstring location;
    std::string version;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("name", &name) & member_variable("icon", &icon)
            & member_variable("location", &location) & member_variable("version", &version);
    }
};

// Every part is optional: an absent one is left out of the text, a present
// one (an empty list too) is written whole.
struct SystemParameters {
    // Assigning {} to one of these optionals makes it absent, which drops its key. To send an
    // empty list, use emplace() or assign an empty vector.
    std::optional<OperatingEnvironment> operatingEnvironment;
    std::optional<UserInfo> user;
    std::optional<MemoryUsage> memoryUsage;
    std::optional<std::vector<MACAddressInfo>> macAddresses;
    // The entries are window records, not ProcessInfo, although the key speaks of applications.
    std::optional<std::vector<WindowInfo>> runningApplications;
    std::optional<std::vector<ProcessInfo>> processes;
    std::optional<std::vector<ServiceInfo>> services;
    std::optional<std::vector<StartupInfo>> startupApplications;
    std::optional<std::vector<InstalledApplicationInfo>> installedApplications;
    std::optional<std::vector<VolumeInfo>> logicalDrives;
    std::optional<std::vector<DeviceInfo>> devices;
    // Stored apart from the browsers list; nothing here makes sure that the default browser also
    // appears there.
    std::optional<BrowserInfo> defaultBrowser;
    std::optional<std::vector<BrowserInfo>> browsers;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::optional_member;
        // Uses optional_member where the other records use member_variable, since that is how an
        // absent part is left out. A new part needs both its field and an entry in this chain;
        // without the entry it compiles but is not written.
        archive & optional_member("operatingEnvironment", &operatingEnvironment) & optional_member("user", &user)
            & optional_member("memoryUsage", &memoryUsage) & optional_member("macAddresses", &macAddresses)
            & optional_member("runningApplications", &runningApplications)
            & optional_member("processes", &processes) & optional_member("services", &services)
            & optional_member("startupApplications", &startupApplications)
            & optional_member("installedApplications", &installedApplications)
            & optional_member("logicalDrives", &logicalDrives) & optional_member("devices", &devices)
            & optional_member("defaultBrowser", &defaultBrowser) & optional_member("browsers", &browsers);
    }
};

}  // namespace platform
