/*
 * Checks the facts read about a system against a prepared folder tree standing in for the root
 * directory, against small roots written per case, against an empty root and, for interface
 * addresses, against the running machine. A scoped root redirects the reading, and the facts
 * object is created while that redirection holds. Amounts of memory and processor time are
 * computed from the machine's page size and clock ticks, so they do not depend on one
 * configuration.
 */
#include "macos/SystemFacts.h"

#include "support/ScopedSystemRoot.h"
#include "support/SystemFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

namespace {

using Facts = macos::ISystemFacts;

std::uint64_t pageSize() {
    return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

class SystemFactsOnFixture : public testing::Test {
protected:
    // Members are built in this order: the root must be redirected before the facts are created,
    // and it is destroyed only after they are released.
    testsupport::ScopedSystemRoot root{testsupport::systemFixtureRoot()};
    std::shared_ptr<Facts> facts = Facts::create();
};

TEST_F(SystemFactsOnFixture, SysctlValuesKeepTheirTerminatingZero) {
    // The length is given because a plain literal would end at the zero: macbook has 7 characters
    // and the zero makes 8.
    EXPECT_EQ(facts->sysctlString("kern.hostname"), std::string("macbook\0", 8));
    EXPECT_EQ(facts->sysctlString("hw.model"), std::string("MacBookPro15,1\0", 15));
    // The first processor's brand.
    EXPECT_EQ(facts->sysctlString("machdep.cpu.brand_string"),
              std::string("Intel(R) Core(TM) i7-8750H CPU @ 2.20GHz\0", 41));
    EXPECT_EQ(facts->sysctlString("kern.unknown"), std::nullopt);

    EXPECT_EQ(facts->sysctlInteger("hw.cputype"), 0x1000007);
    EXPECT_EQ(facts->sysctlInteger("hw.cpu64bit_capable"), 1);
    EXPECT_EQ(facts->sysctlInteger("hw.cpufrequency"), 2200000000);
    EXPECT_EQ(facts->sysctlInteger("hw.memsize"), 16777216LL * 1024);
    EXPECT_EQ(facts->sysctlInteger("hw.pagesize"), static_cast<std::int64_t>(pageSize()));
    EXPECT_EQ(facts->sysctlInteger("hw.unknown"), std::nullopt);

    ASSERT_TRUE(facts->bootTime());
    EXPECT_EQ(facts->bootTime()->seconds, 1700000000);
    EXPECT_EQ(facts->bootTime()->microseconds, 0);
}

TEST_F(SystemFactsOnFixture, HostStatistics) {
    const auto vm = facts->vmStatistics();
    ASSERT_TRUE(vm);
    // Pages are turned back into bytes for the comparison: 8388608 KiB are 2097152 pages of 4096
    // bytes, or fewer larger pages.
    EXPECT_EQ(vm->freePages * pageSize(), 8388608ULL * 1024);
    EXPECT_EQ(vm->activePages * pageSize(), 2097152ULL * 1024);
    EXPECT_EQ(vm->inactivePages * pageSize(), 1048576ULL * 1024);
    // Unevictable, unreclaimable slab, kernel stacks and page tables.
    EXPECT_EQ(vm->wiredPages * pageSize(), (65536ULL + 131072 + 16384 + 49152) * 1024);

    // cpu  user=1000 nice=50 system=400 idle=8000 iowait=500 irq=20 softirq=30 steal=0
    const auto cpu = facts->cpuLoad();
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->user, 1000u);
    EXPECT_EQ(cpu->nice, 50u);
    // Interrupt time counts as system time: 400 + 20 + 30.
    EXPECT_EQ(cpu->system, 450u);
    // Waiting for input and output counts as idle time: 8000 + 500.
    EXPECT_EQ(cpu->idle, 8500u);
}

TEST_F(SystemFactsOnFixture, ProcessTableLeavesOutWhatCannotBeInspected) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const auto processes = facts->processes();
    ASSERT_TRUE(processes);
    // 202 has no statm: it is left out.
    ASSERT_EQ(processes->size(), 2u);

    const auto& safari = (*processes)[0];
    EXPECT_EQ(safari.pid, 101);
    EXPECT_EQ(safari.path, "/Applications/Safari.app/Contents/MacOS/Safari");
    // Ticks become microseconds: at 100 ticks a second, 250 ticks are 2500000.
    EXPECT_EQ(safari.userMicros, 250u * 1000000 / ticks);
    EXPECT_EQ(safari.systemMicros, 150u * 1000000 / ticks);
    EXPECT_EQ(safari.virtualBytes, 25600 * pageSize());
    EXPECT_EQ(safari.residentBytes, 2560 * pageSize());

    // Its name "a) b)" holds blanks and parentheses; it has no executable.
    const auto& odd = (*processes)[1];
    // A parser that ended the name at its first closing parenthesis would take the later fields
    // from the wrong places, and the times below would not match.
    EXPECT_EQ(odd.pid, 303);
    EXPECT_EQ(odd.path, "");
    EXPECT_EQ(odd.userMicros, 40u * 1000000 / ticks);
    EXPECT_EQ(odd.systemMicros, 60u * 1000000 / ticks);
}

TEST_F(SystemFactsOnFixture, InterfaceCountersPerInterface) {
    const auto counters = facts->interfaceCounters();
    ASSERT_TRUE(counters);
    ASSERT_EQ(counters->size(), 2u);
    EXPECT_EQ((*counters)[0].name, "lo");
    EXPECT_EQ((*counters)[0].received, 1000u);
    EXPECT_EQ((*counters)[0].sent, 1000u);
    EXPECT_EQ((*counters)[1].name, "en0");
    // The loopback counts are equal both ways, so only this interface shows that received and sent
    // are not exchanged.
    EXPECT_EQ((*counters)[1].received, 5000000u);
    EXPECT_EQ((*counters)[1].sent, 250000u);
}

TEST_F(SystemFactsOnFixture, MountedVolumesWithEscapedNamesAndTheirSizes) {
    const auto volumes = facts->mountedVolumes();
    ASSERT_TRUE(volumes);
    ASSERT_EQ(volumes->size(), 3u);
    EXPECT_EQ((*volumes)[0].from, "/dev/disk1s1");
    EXPECT_EQ((*volumes)[0].type, "apfs");
    EXPECT_EQ((*volumes)[0].mountPoint, "/");
    // A Linux mount table writes a blank inside a name as an octal escape, which must be decoded
    // before the folder can be measured.
    EXPECT_EQ((*volumes)[1].mountPoint, "/Volumes/My Disk");
    EXPECT_EQ((*volumes)[2].from, "map auto_home");

    // The sizes are those of the folder under the system root.
    struct statvfs expected {};
    ASSERT_EQ(::statvfs((testsupport::systemFixtureRoot() + "/Volumes/My Disk").c_str(), &expected), 0);
    EXPECT_EQ((*volumes)[1].blockSize, expected.f_frsize);
    EXPECT_EQ((*volumes)[1].totalBlocks, expected.f_blocks);
    EXPECT_GT((*volumes)[1].totalBlocks, 0u);
    // A mount point that cannot be measured is listed with sizes 0.
    EXPECT_EQ((*volumes)[2].totalBlocks, 0u);
    EXPECT_EQ((*volumes)[2].freeBlocks, 0u);
}

TEST_F(SystemFactsOnFixture, WhatTheSystemProfilerAndProcessInformationTell) {
    EXPECT_EQ(facts->operatingSystemName(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(facts->operatingSystemVersionString(), "Version 12 (Build 6.1.0-18-amd64)");
    EXPECT_EQ(facts->bootRomVersion(), "220.0.0.0.0");
    EXPECT_EQ(facts->localizedHostName(), "Anna's \"Mac\" Book");
    EXPECT_EQ(facts->localeIdentifier(), "de_CH");
}

// A pretty host name wins over the kernel's, and an empty one counts as absent. The locale loses
// its encoding, its modifier and enclosing quotes: 'sr_RS@latin' becomes sr_RS and en_US.UTF-8
// becomes en_US. The C locale maps to en_US_POSIX, and without a locale file the result is empty.
TEST(SystemFacts, HostNameAndLocaleFallBacks) {
    const struct {
        const char* machineInfo;  // nullptr: absent
        const char* defaultLocale;
        const char* hostName;
        const char* locale;
    } cases[] = {
        {nullptr, "LANG=en_US.UTF-8\n", "kernelname", "en_US"},
        {"PRETTY_HOSTNAME=\n", "LANG='sr_RS@latin'\n", "kernelname", "sr_RS"},
        {"PRETTY_HOSTNAME=Studio\n", "LANG=C.UTF-8\n", "Studio", "en_US_POSIX"},
        {nullptr, nullptr, "kernelname", ""},
    };
    for (const auto& c : cases) {
        // A fresh root for each case, so that no file of the case before is found. It is declared
        // before the redirection and so outlives it.
        testsupport::TempDir root;
        root.write("proc/sys/kernel/hostname", "kernelname\n");
        if (c.machineInfo != nullptr) {
            root.write("etc/machine-info", c.machineInfo);
        }
        if (c.defaultLocale != nullptr) {
            root.write("etc/default/locale", c.defaultLocale);
        }
        testsupport::ScopedSystemRoot scoped(root.path());
        const auto facts = Facts::create();
        EXPECT_EQ(facts->localizedHostName(), c.hostName);
        EXPECT_EQ(facts->localeIdentifier(), c.locale);
    }
}

// The sysctl lookups, the tables and the statistics come back without a value, while the plain
// text facts come back as empty strings. A caller has to test for the form that fits.
TEST(SystemFacts, NothingReadableGivesNoFactsWithoutFailing) {
    testsupport::TempDir root;
    testsupport::ScopedSystemRoot scoped(root.path());
    const auto facts = Facts::create();
    EXPECT_EQ(facts->sysctlString("kern.hostname"), std::nullopt);
    EXPECT_EQ(facts->sysctlString("hw.model"), std::nullopt);
    EXPECT_EQ(facts->sysctlString("machdep.cpu.brand_string"), std::nullopt);
    EXPECT_EQ(facts->sysctlInteger("hw.cputype"), std::nullopt);
    EXPECT_EQ(facts->sysctlInteger("hw.cpu64bit_capable"), std::nullopt);
    EXPECT_EQ(facts->sysctlInteger("hw.cpufrequency"), std::nullopt);
    EXPECT_EQ(facts->sysctlInteger("hw.memsize"), std::nullopt);
    EXPECT_FALSE(facts->bootTime());
    EXPECT_FALSE(facts->vmStatistics());
    EXPECT_FALSE(facts->cpuLoad());
    EXPECT_FALSE(facts->processes());
    EXPECT_FALSE(facts->interfaceCounters());
    EXPECT_FALSE(facts->mountedVolumes());
    EXPECT_EQ(facts->operatingSystemName(), "");
    EXPECT_EQ(facts->operatingSystemVersionString(), "");
    EXPECT_EQ(facts->bootRomVersion(), "");
    EXPECT_EQ(facts->localizedHostName(), "");
    EXPECT_EQ(facts->localeIdentifier(), "");
}

TEST(SystemFacts, ThisMachinesInterfacesMatchSysClassNet) {
    // No root is redirected here, so this needs a Linux machine with a loopback interface and at
    // least one interface whose hardware address has six bytes.
    const auto addresses = Facts::create()->interfaceAddresses();
    ASSERT_TRUE(addresses);
    bool loopbackSeen = false;
    int linksChecked = 0;
    for (const auto& entry : *addresses) {
        if (entry.family == Facts::InterfaceAddress::Family::IPv4 && entry.address[0] == 127) {
            loopbackSeen = loopbackSeen || entry.loopback;
        }
        // The text built below takes exactly six bytes; link entries with an address of another
        // length are skipped.
        if (entry.family != Facts::InterfaceAddress::Family::Link || entry.address.size() != 6) {
            continue;
        }
        // The kernel's own text of the interface's hardware address.
        const std::string file = testsupport::readFile("/sys/class/net/" + entry.name + "/address");
        // Six pairs of digits and five colons make 17 characters, and the ending zero makes 18.
        char text[18] = {};
        std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", entry.address[0], entry.address[1],
                      entry.address[2], entry.address[3], entry.address[4], entry.address[5]);
        // The first 17 characters leave out the line feed that ends the kernel's text.
        EXPECT_EQ(file.substr(0, 17), text) << entry.name;
        ++linksChecked;
    }
    EXPECT_TRUE(loopbackSeen);
    // Without this the loop could skip every link entry and the test would still pass.
    EXPECT_GT(linksChecked, 0);
}

}  // namespace
