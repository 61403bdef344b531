/*
 * Checks SystemInformation against three sources: a fixture folder used as the system root,
 * FakeSystemFacts filled by hand, and the machine the tests run on. The fixture test compares the
 * getters with known values and then holds the combined environment record to them. The tests with
 * fakes set a few facts, pass them in through the constructor and look at the edges, such as
 * embedded zeros, unnamed processor types and absent facts. The last test compares live readings
 * with the output of system commands, with tolerances for values that move or are rounded.
 */
#include "common/platform/SystemInformation.h"

#include "common/platform/ExecuteCommand.h"
#include "macos/SystemFacts.h"

#include "support/ScopedSystemRoot.h"
#include "support/SystemFixture.h"
#include "support/macos/FakeSystemFacts.h"

#include <gtest/gtest.h>

#include <sstream>

#include <sys/statvfs.h>

namespace {

using platform::SystemInformation;
using testsupport::FakeSystemFacts;

// Drops the part below a second, so that boot times can be compared as whole numbers.
std::chrono::seconds sinceEpoch(const platform::SystemTimePoint& time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch());
}

TEST(SystemInformation, ReadsTheFactsOfTheFixtureMachine) {
    // The root is set before info is built and stays until the test ends, so a reading made in the
    // constructor and one made in a getter both come from the fixture.
    testsupport::ScopedSystemRoot root(testsupport::systemFixtureRoot());
    const SystemInformation info;

    // The terminating zero that sysctl hands over is not part of the text.
    EXPECT_EQ(info.GetLocalComputerName(), L"macbook");
    EXPECT_EQ(info.GetSystemModel(), L"MacBookPro15,1");
    EXPECT_EQ(info.GetSystemManufacturer(), L"Apple");
    EXPECT_EQ(info.GetOSName(), L"Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(info.GetOSVersion(), L"Version 12 (Build 6.1.0-18-amd64)");
    EXPECT_EQ(info.GetBIOSVersion(), L"220.0.0.0.0");
    EXPECT_EQ(info.GetWindowsFolder(), L"");
    EXPECT_EQ(info.GetSystemFolder(), L"");
    EXPECT_EQ(info.GetUserLocale(), L"de_CH");
    // The boot instant, not the time since boot.
    EXPECT_EQ(sinceEpoch(info.GetLastBootTime()).count(), 1700000000);

    const auto processor = info.GetProcessor();
    EXPECT_EQ(processor.name, L"Intel(R) Core(TM) i7-8750H CPU @ 2.20GHz");
    EXPECT_EQ(processor.architecture, L"x86_64");
    // In hertz: the 2.20 GHz of the name is 2200000000, more than a signed 32-bit int can hold
    // (2147483647), hence the unsigned literal.
    EXPECT_EQ(processor.clockFrequency, 2200000000u);
    EXPECT_TRUE(processor.features.empty());

    const auto memory = info.GetMemoryUsage();
    // The factor 1024 turns KiB into bytes: 16777216 KiB are 16 GiB, or 17179869184 bytes. ULL
    // keeps the product out of 32-bit arithmetic, where it would not fit.
    EXPECT_EQ(memory.totalPhysicalMemory, 16777216ULL * 1024);
    // The free memory, 8 GiB here, is also the first term of the virtual total below. Its seven
    // terms add up to 11796480 KiB, or 11.25 GiB, which is less than the physical memory.
    EXPECT_EQ(memory.freePhysicalMemory, 8388608ULL * 1024);
    EXPECT_EQ(memory.freeVirtualMemory, memory.freePhysicalMemory);
    // free + active + inactive + wired
    EXPECT_EQ(memory.totalVirtualMemory, (8388608ULL + 2097152 + 1048576 + 65536 + 131072 + 16384 + 49152) * 1024);

    const auto drives = info.GetLogicalDrives();
    // This has to stop the test on failure, because the indexes below would read past the end of a
    // shorter list.
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[1].name, L"/dev/disk2s1");
    EXPECT_EQ(drives[1].type, L"msdos");
    EXPECT_EQ(drives[1].mountPoint, L"/Volumes/My Disk");
    EXPECT_EQ(drives[1].driveLetter, L"");
    EXPECT_EQ(drives[1].fileSystem, L"");
    // The size depends on the disk that holds the fixture folder, so the expected value is asked
    // of statvfs for that same folder. f_blocks counts units of f_frsize, and the cast keeps the
    // product 64 bits wide where f_blocks is narrower.
    struct statvfs expected {};
    ASSERT_EQ(::statvfs((testsupport::systemFixtureRoot() + "/Volumes/My Disk").c_str(), &expected), 0);
    EXPECT_EQ(drives[1].totalSpace, static_cast<std::uint64_t>(expected.f_blocks) * expected.f_frsize);
    EXPECT_EQ(drives[2].totalSpace, 0u);

    const auto environment = info.GetOperatingEnvironmentData();
    // The combined record must agree with the single getters. That includes the boot time, which
    // is asked for twice and has to come out equal.
    EXPECT_EQ(environment.osName, info.GetOSName());
    EXPECT_EQ(environment.osVersion, info.GetOSVersion());
    EXPECT_EQ(environment.computerName, L"macbook");
    EXPECT_EQ(environment.systemModel, L"MacBookPro15,1");
    EXPECT_EQ(environment.systemManufacturer, L"Apple");
    EXPECT_EQ(environment.processor.name, processor.name);
    EXPECT_EQ(environment.biosVersion, L"220.0.0.0.0");
    EXPECT_EQ(environment.lastBootTime, info.GetLastBootTime());
}

TEST(SystemInformation, SysctlTextsEndAtTheirFirstZero) {
    auto facts = std::make_shared<FakeSystemFacts>();
    // The explicit lengths keep the zeros in the strings; without them the constructor would stop
    // at the first one. The 14 bytes of the processor name are "Apple M2", a zero, "junk" and
    // another zero, and the text after the first zero must not show up.
    facts->strings["kern.hostname"] = std::string("macbook\0", 8);
    facts->strings["hw.model"] = std::string("Mac14,2\0\0", 9);
    facts->strings["machdep.cpu.brand_string"] = std::string("Apple M2\0junk\0", 14);
    const SystemInformation info(facts);
    EXPECT_EQ(info.GetLocalComputerName(), L"macbook");
    EXPECT_EQ(info.GetLocalComputerName().size(), 7u);
    EXPECT_EQ(info.GetSystemModel(), L"Mac14,2");
    EXPECT_EQ(info.GetProcessor().name, L"Apple M2");
}

TEST(SystemInformation, ArchitectureNames) {
    // The 64-bit types are the 32-bit ones with 0x1000000 added: 7 becomes 0x1000007 and 12
    // becomes 0x100000C. A number without a name, such as 16, gives the same empty text as a type
    // that cannot be read.
    const struct {
        std::optional<std::int64_t> cpuType;
        const wchar_t* name;
    } cases[] = {
        {7, L"x86"},          {0x1000007, L"x86_64"}, {12, L"ARM"},     {0x100000C, L"ARM64"},
        {18, L"PowerPC"},     {0x1000012, L"PowerPC_64"}, {1, L"VAX"},  {16, L""},
        {std::nullopt, L""},
    };
    for (const auto& c : cases) {
        auto facts = std::make_shared<FakeSystemFacts>();
        // For nullopt the key stays out of the map, so the fact is absent rather than zero.
        if (c.cpuType) {
            facts->integers["hw.cputype"] = *c.cpuType;
        }
        EXPECT_EQ(SystemInformation(facts).GetProcessor().architecture, c.name);
    }
}

TEST(SystemInformation, LocaleMustFitSixteenBytes) {
    const struct {
        const char* identifier;
        const wchar_t* expected;
    } cases[] = {
        {"de_CH", L"de_CH"},
        {"zh-Hant_TW_POSI", L"zh-Hant_TW_POSI"},  // 15 bytes
        {"zh-Hant_TW_POSIX", L""},                // 16 bytes
        {"", L""},
    };
    // An identifier that is too long gives an empty text; it is not cut to the part that would
    // fit. The limit lies between 15 and 16 bytes, as for a sixteen-byte buffer that also holds a
    // terminating zero.
    for (const auto& c : cases) {
        auto facts = std::make_shared<FakeSystemFacts>();
        facts->locale = c.identifier;
        EXPECT_EQ(SystemInformation(facts).GetUserLocale(), c.expected);
    }
}

TEST(SystemInformation, FactsThatCannotBeReadAreEmptyOrZero) {
    const SystemInformation info(std::make_shared<FakeSystemFacts>());
    const auto environment = info.GetOperatingEnvironmentData();
    EXPECT_EQ(environment.osName, L"");
    EXPECT_EQ(environment.osVersion, L"");
    EXPECT_EQ(environment.computerName, L"");
    EXPECT_EQ(environment.systemModel, L"");
    // The manufacturer does not depend on the facts, so it is there even when nothing can be read.
    EXPECT_EQ(environment.systemManufacturer, L"Apple");
    EXPECT_EQ(environment.processor.name, L"");
    EXPECT_EQ(environment.processor.architecture, L"");
    EXPECT_EQ(environment.processor.clockFrequency, 0u);
    EXPECT_EQ(environment.biosVersion, L"");
    // An unknown boot time is the epoch itself, so a caller can tell it by its zero count.
    EXPECT_EQ(environment.lastBootTime.time_since_epoch().count(), 0);

    const auto memory = info.GetMemoryUsage();
    EXPECT_EQ(memory.totalPhysicalMemory, 0u);
    EXPECT_EQ(memory.freePhysicalMemory, 0u);
    EXPECT_EQ(memory.totalVirtualMemory, 0u);
    EXPECT_EQ(memory.freeVirtualMemory, 0u);
    EXPECT_TRUE(info.GetMACAddresses().empty());
    EXPECT_TRUE(info.GetLogicalDrives().empty());

    // Page counts without a page size are no byte counts.
    auto facts = std::make_shared<FakeSystemFacts>();
    // The first count is the free pages. With 4096 bytes a page, the total is 10 + 20 + 30 + 40 =
    // 100 pages or 409600 bytes, and the free part is 40960. A new SystemInformation is built for
    // each check, so the page size added in between is seen even if an object keeps what it has
    // read.
    facts->vm = macos::ISystemFacts::VmStatistics{10, 20, 30, 40};
    EXPECT_EQ(SystemInformation(facts).GetTotalVirtualMemory(), 0u);
    facts->integers["hw.pagesize"] = 4096;
    EXPECT_EQ(SystemInformation(facts).GetTotalVirtualMemory(), 100u * 4096);
    EXPECT_EQ(SystemInformation(facts).GetFreePhysicalMemory(), 10u * 4096);
}

TEST(SystemInformation, HardwareAddressesOfTheNonLoopbackLinks) {
    using testsupport::ipv4Address;
    using testsupport::linkAddress;
    auto facts = std::make_shared<FakeSystemFacts>();
    // Five entries give three addresses in the order of the list: the loopback link and the IPv4
    // entry of en0 drop out, while utun0 stays although its hardware address is empty.
    facts->addresses = std::vector<macos::ISystemFacts::InterfaceAddress>{
        linkAddress("lo", {0, 0, 0, 0, 0, 0}, true),
        linkAddress("en0", {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}),
        ipv4Address("en0", 192, 168, 1, 10),
        linkAddress("utun0", {}),
        linkAddress("en1", {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}),
    };
    const auto addresses = SystemInformation(facts).GetMACAddresses();
    ASSERT_EQ(addresses.size(), 3u);
    // Addresses are eight bytes long and filled up with zeros at the end, so six bytes print as
    // twelve digits and "0000". The empty one of utun0 is all zeros.
    EXPECT_EQ(addresses[0].address.toString(), "a1b2c3d4e5f60000");
    EXPECT_EQ(addresses[1].address.toString(), "0000000000000000");
    EXPECT_EQ(addresses[2].address.toString(), "0a1b2c3d4e5f0000");
    EXPECT_EQ(addresses[2].description, "");
}

// The first line of a command's output, split at blanks.
std::vector<std::string> fields(const std::string& command, std::size_t line) {
    std::istringstream lines(platform::ExecuteCommand(command));
    std::string text;
    // Reads line + 1 times, so 0 means the first line and 1 steps over a header. A command without
    // output gives an empty list, which is why the callers check the size or use at() before they
    // take a field.
    for (std::size_t i = 0; i <= line; ++i) {
        std::getline(lines, text);
    }
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string field; in >> field;) {
        result.push_back(field);
    }
    return result;
}

TEST(SystemInformation, ThisMachineAgreesWithFreeDfAndGetconf) {
    const SystemInformation info;

    // free -b: "Mem:  total used free shared buff/cache available"
    const auto memory = info.GetMemoryUsage();
    const auto mem = fields("free -b", 1);
    ASSERT_GE(mem.size(), 4u);
    ASSERT_EQ(mem[0], "Mem:");
    EXPECT_EQ(memory.totalPhysicalMemory, std::stoull(mem[1]));
    const double freeMemory = static_cast<double>(std::stoull(mem[3]));
    // Free memory changes between the two readings, so they may differ by 512 MiB. The physical
    // total does not move and is compared exactly.
    EXPECT_NEAR(static_cast<double>(memory.freePhysicalMemory), freeMemory, 512.0 * 1024 * 1024);
    EXPECT_GE(memory.totalVirtualMemory, memory.freePhysicalMemory);
    EXPECT_LE(memory.totalVirtualMemory, memory.totalPhysicalMemory);

    // df -B1 /: "Filesystem 1B-blocks Used Available Use% Mounted-on"
    const auto df = fields("df -B1 /", 1);
    ASSERT_GE(df.size(), 6u);
    const auto drives = info.GetLogicalDrives();
    // Points into drives, so that list must not change while root is in use. It stays null if
    // nothing is mounted on "/".
    const platform::VolumeInfo* root = nullptr;
    for (const auto& drive : drives) {
        if (drive.mountPoint == L"/") {
            root = &drive;  // the last one mounted on "/" is the one in use
        }
    }
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->totalSpace, std::stoull(df[1]));
    // Free to the superuser: all that is not used.
    const double unused = static_cast<double>(std::stoull(df[1]) - std::stoull(df[2]));
    // The "Available" column of df leaves out blocks reserved for the superuser, so size minus
    // used is compared instead. The 64 MiB allow for writes between the two readings.
    EXPECT_NEAR(static_cast<double>(root->freeSpace), unused, 64.0 * 1024 * 1024);

    const auto processor = info.GetProcessor();
    // Online processors, whatever this process's affinity (which nproc follows).
    EXPECT_EQ(std::to_string(processor.logicalProcessorCount), fields("getconf _NPROCESSORS_ONLN", 0).at(0));
    EXPECT_GE(processor.logicalProcessorCount, processor.coreCount);
    // Needed beside the comparison above, which would also hold if both counts were zero.
    EXPECT_GT(processor.coreCount, 0u);
    EXPECT_FALSE(processor.name.empty());

    const auto hostName = fields("uname -n", 0);
    ASSERT_EQ(hostName.size(), 1u);
    EXPECT_EQ(info.GetLocalComputerName(), std::wstring(hostName[0].begin(), hostName[0].end()));
    const auto user = fields("id -un", 0);
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(info.GetCurrentUserName(), std::wstring(user[0].begin(), user[0].end()));

    // uptime -s tells the boot instant to the second, from the time since boot.
    const auto boot = fields("date -d \"$(uptime -s)\" +%s", 0);
    ASSERT_EQ(boot.size(), 1u);
    // Both sides may round to a second in their own way, so a difference of up to two seconds
    // passes.
    EXPECT_NEAR(static_cast<double>(sinceEpoch(info.GetLastBootTime()).count()), std::stod(boot[0]), 2.0);
}

}  // namespace
