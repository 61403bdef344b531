/*
 * Turns raw readings from the facts object into wide texts, numbers and records. Nearly every
 * getter asks _facts again and replaces a missing reading with an empty text, zero or an empty
 * list, so callers get no separate sign of failure. The aggregate getters call the single ones in
 * turn, so their fields are read one after another and not at one instant. Free and total virtual
 * memory are page counts multiplied by the page size, while total physical memory is read directly
 * in bytes.
 */
#include "common/platform/SystemInformation.h"

#include "common/logging/ILogger.h"
#include "common/platform/CPUFeatures.h"
#include "common/util/Utf.h"
#include "macos/SystemFacts.h"

#include <map>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// sysctl counts the value's terminating zero byte in its size, and a value
// may carry more than one; the text ends at the first.
std::string cutAtZero(const std::string& value) {
    // Without a zero byte, find gives npos and substr keeps the whole text.
    return value.substr(0, value.find('\0'));
}

// The keys are Mach CPU types. Bit 0x1000000 marks the 64-bit variant: ARM is 12 (0xC), so ARM64
// is 0x100000C. A type missing from the table gives an empty text.
std::wstring architectureName(std::int64_t cpuType) {
    static const std::map<std::int64_t, const wchar_t*> names = {
        {1, L"VAX"},         {6, L"MC680x0"},       {7, L"x86"},        {10, L"MC98000"},
        {11, L"HPPA"},       {12, L"ARM"},          {13, L"MC88000"},   {14, L"SPARC"},
        {15, L"I860"},       {18, L"PowerPC"},      {0x1000007, L"x86_64"},
        {0x100000C, L"ARM64"}, {0x1000012, L"PowerPC_64"},
    };
    const auto found = names.find(cpuType);
    return found == names.end() ? std::wstring() : std::wstring(found->second);
}

}  // namespace

std::wstring GetOperatingSystemVersion() {
    return common::util::toWideString(macos::ISystemFacts::create()->operatingSystemVersionString());
}

SystemInformation::SystemInformation() : SystemInformation(macos::ISystemFacts::create()) {}

// The getters dereference the facts object without a test, so it must not be null.
SystemInformation::SystemInformation(std::shared_ptr<macos::ISystemFacts> facts)
    : _logger(common::ILogger::create("SystemInformation")), _facts(std::move(facts)) {}

// Defined here because the header only forward-declares ILogger, and destroying the unique_ptr
// needs the complete type.
SystemInformation::~SystemInformation() = default;

OperatingEnvironment SystemInformation::GetOperatingEnvironmentData() const {
    OperatingEnvironment environment;
    environment.osName = GetOSName();
    environment.osVersion = GetOSVersion();
    environment.computerName = GetLocalComputerName();
    environment.systemModel = GetSystemModel();
    environment.systemManufacturer = GetSystemManufacturer();
    environment.processor = GetProcessor();
    environment.biosVersion = GetBIOSVersion();
    environment.windowsDirectory = GetWindowsFolder();
    environment.systemDirectory = GetSystemFolder();
    environment.lastBootTime = GetLastBootTime();
    return environment;
}

MemoryUsage SystemInformation::GetMemoryUsage() const {
    // The values are matched by position to the fields of MemoryUsage. All four have the same
    // type, so a swapped pair would still compile. Each virtual or free figure takes its own
    // statistics sample, so even the two free values can differ slightly.
    return MemoryUsage{GetTotalPhysicalMemory(), GetFreePhysicalMemory(), GetTotalVirtualMemory(),
                       GetFreeVirtualMemory()};
}

std::wstring SystemInformation::sysctlText(const std::string& name) const {
    return common::util::toWideString(cutAtZero(_facts->sysctlString(name).value_or("")));
}

std::wstring SystemInformation::GetOSName() const {
    return common::util::toWideString(_facts->operatingSystemName());
}

std::wstring SystemInformation::GetOSVersion() const {
    return common::util::toWideString(_facts->operatingSystemVersionString());
}

std::wstring SystemInformation::GetLocalComputerName() const {
    return sysctlText("kern.hostname");
}

std::wstring SystemInformation::GetSystemModel() const {
    return sysctlText("hw.model");
}

std::wstring SystemInformation::GetSystemManufacturer() const {
    return L"Apple";
}

ProcessorInfo SystemInformation::GetProcessor() const {
    ProcessorInfo processor;
    processor.name = sysctlText("machdep.cpu.brand_string");
    // When the type cannot be read, the architecture stays empty and the other fields are still
    // filled.
    if (const auto cpuType = _facts->sysctlInteger("hw.cputype")) {
        processor.architecture = architectureName(*cpuType);
    }
    // Macs with Apple silicon do not offer this key, so the clock frequency is 0 there. A negative
    // reading also becomes 0, since the cast would turn it into a huge unsigned number.
    const auto frequency = _facts->sysctlInteger("hw.cpufrequency").value_or(0);
    processor.clockFrequency = frequency > 0 ? static_cast<std::uint64_t>(frequency) : 0;
    // The counts come from a CPUFeatures object made here and not from _facts, so passing another
    // facts object to the constructor does not replace them.
    const CPUFeatures features;
    processor.coreCount = features.coreCount;
    processor.logicalProcessorCount = features.logicalProcessorCount;
    return processor;
}

std::wstring SystemInformation::GetBIOSVersion() const {
    return common::util::toWideString(_facts->bootRomVersion());
}

std::wstring SystemInformation::GetWindowsFolder() const {
    return {};
}

std::wstring SystemInformation::GetSystemFolder() const {
    return {};
}

std::wstring SystemInformation::GetUserLocale() const {
    // Taken through a 16-byte buffer: an identifier that does not fit in it
    // with its terminating zero is not read at all.
    const std::string identifier = _facts->localeIdentifier();
    // The length is counted in bytes before conversion: 15 bytes pass, 16 give an empty text.
    return identifier.size() > 15 ? std::wstring() : common::util::toWideString(identifier);
}

SystemTimePoint SystemInformation::GetLastBootTime() const {
    const auto boot = _facts->bootTime();
    constexpr std::int64_t longest = macos::ISystemFacts::kLongestTimeValueSeconds;
    // The range is tested before the multiplication below, where very large seconds would overflow
    // the signed 64-bit value. Microseconds must be a proper fraction of a second, 0 to 999999.
    // For example, 1600000000 s and 250000 µs become 1600000000250000 µs.
    if (!boot || boot->seconds < -longest || boot->seconds > longest || boot->microseconds < 0 ||
        boot->microseconds >= 1000000) {
        return SystemTimePoint{};
    }
    return SystemTimePoint{std::chrono::microseconds(boot->seconds * 1000000 + boot->microseconds)};
}

std::wstring SystemInformation::GetCurrentUserName() const {
    // Uses the effective user id, so a process running with another user's rights reports that
    // user. The entry lies in storage that getpwuid owns and may overwrite on a later call: it is
    // converted at once and not freed.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_name != nullptr ? common::util::toWideString(entry->pw_name) : std::wstring();
}

// An unreadable page size gives 0, which makes the products in the virtual memory getters 0 as
// well.
std::uint64_t SystemInformation::pageSize() const {
    const auto size = _facts->sysctlInteger("hw.pagesize").value_or(0);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::uint64_t SystemInformation::GetTotalPhysicalMemory() const {
    const auto size = _facts->sysctlInteger("hw.memsize").value_or(0);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::uint64_t SystemInformation::GetFreeVirtualMemory() const {
    const auto stats = _facts->vmStatistics();
    // With 1000 free pages of 16384 bytes this is 16384000 bytes.
    return stats ? stats->freePages * pageSize() : 0;
}

std::uint64_t SystemInformation::GetFreePhysicalMemory() const {
    // Free pages are pages of physical memory, so one figure serves both getters.
    return GetFreeVirtualMemory();
}

std::uint64_t SystemInformation::GetTotalVirtualMemory() const {
    const auto stats = _facts->vmStatistics();
    if (!stats) {
        return 0;
    }
    // Sums four kinds of page only; pages the statistics count under another heading are not
    // included.
    return (stats->freePages + stats->activePages + stats->inactivePages + stats->wiredPages) * pageSize();
}

std::vector<MACAddressInfo> SystemInformation::GetMACAddresses() const {
    std::vector<MACAddressInfo> addresses;
    using Family = macos::ISystemFacts::InterfaceAddress::Family;
    for (const auto& entry : _facts->interfaceAddresses().value_or(
             std::vector<macos::ISystemFacts::InterfaceAddress>{})) {
        // The list also holds entries of other address families, such as an interface's IP
        // addresses; only link-level ones carry the hardware address.
        if (entry.family != Family::Link || entry.loopback) {
            continue;
        }
        MACAddressInfo info;
        // Copies at most six bytes, so the last two of the eight stay zero. A shorter address is
        // padded with zeros, and an empty one still yields an all-zero entry.
        for (std::size_t i = 0; i < 6 && i < entry.address.size(); ++i) {
            info.address.bytes[i] = entry.address[i];
        }
        addresses.push_back(info);
    }
    return addresses;
}

std::vector<VolumeInfo> SystemInformation::GetLogicalDrives() const {
    std::vector<VolumeInfo> drives;
    for (const auto& volume : _facts->mountedVolumes().value_or(std::vector<macos::ISystemFacts::MountedVolume>{})) {
        // The drive letter and file system fields are not set and stay empty; the file system's
        // type goes into the type field. Sizes are blocks times block size: 1000 blocks of 4096
        // bytes make 4096000.
        VolumeInfo info;
        info.name = common::util::toWideString(volume.from);
        info.type = common::util::toWideString(volume.type);
        info.mountPoint = common::util::toWideString(volume.mountPoint);
        info.totalSpace = volume.totalBlocks * volume.blockSize;
        info.freeSpace = volume.freeBlocks * volume.blockSize;
        drives.push_back(std::move(info));
    }
    return drives;
}

}  // namespace platform
