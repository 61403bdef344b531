/*
 * Feeds the fact reader numbers near the limits of 64 bits and checks that each is either dropped
 * or read exactly. The files are written under a temporary root, which must be installed before
 * the facts are created and read. SystemInformation is then built on the same facts to show what
 * callers receive.
 */
#include "macos/SystemFacts.h"

#include "common/platform/SystemInformation.h"
#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Counts in the fact files that cannot be scaled to the unit the callers
// want (microseconds, bytes, hertz) are not read, rather than overflowing.
TEST(FactValuesOutOfRange, AreNotReadInsteadOfOverflowing) {
    testsupport::TempDir root;
    // The largest signed 64-bit number, which no longer fits once turned into microseconds.
    root.write("proc/stat", "cpu  1 2 3 4\nbtime 9223372036854775807\n");
    // MemFree is 2^54 kB, and times 1024 that is 2^64, just one more than 64 bits hold.
    root.write("proc/meminfo", "MemTotal: 18446744073709551615 kB\nMemFree: 18014398509481984 kB\n");
    root.write("proc/cpuinfo", "model name\t: Big\ncpu MHz\t\t: 1e300\n");
    // Process 101 has too many clock ticks and 202 too many memory pages; both counts of 303 fit.
    root.write("proc/101/stat", "101 (a) R 1 1 1 0 -1 0 0 0 0 0 18446744073709551615 1 0\n");
    root.write("proc/101/statm", "1 1\n");
    root.write("proc/202/stat", "202 (b) R 1 1 1 0 -1 0 0 0 0 0 1 1 0\n");
    root.write("proc/202/statm", "18446744073709551615 1\n");
    root.write("proc/303/stat", "303 (c) R 1 1 1 0 -1 0 0 0 0 0 100 0 0\n");
    root.write("proc/303/statm", "10 5\n");
    testsupport::ScopedSystemRoot scoped(root.path());
    const auto facts = macos::ISystemFacts::create();

    EXPECT_EQ(facts->bootTime(), std::nullopt);
    EXPECT_EQ(facts->sysctlInteger("hw.memsize"), std::nullopt);
    EXPECT_EQ(facts->sysctlInteger("hw.cpufrequency"), std::nullopt);
    EXPECT_EQ(facts->vmStatistics(), std::nullopt);
    const auto processes = facts->processes();
    ASSERT_TRUE(processes);
    // One bad count drops its own process, not the whole table.
    ASSERT_EQ(processes->size(), 1u) << "only the process whose counts fit";
    EXPECT_EQ(processes->front().pid, 303);

    const platform::SystemInformation information(facts);
    // A missing fact reaches callers as a default time point or zero.
    EXPECT_EQ(information.GetLastBootTime(), platform::SystemTimePoint{});
    EXPECT_EQ(information.GetTotalPhysicalMemory(), 0u);
}

TEST(FactValuesOutOfRange, TheLongestBootTimesStillRead) {
    const std::int64_t longest = macos::ISystemFacts::kLongestTimeValueSeconds;
    // The limit holds on both sides of zero, so times before the epoch are read too.
    for (const std::int64_t seconds : {longest, -longest, std::int64_t{1717000000}}) {
        testsupport::TempDir root;
        root.write("proc/stat", "cpu  1 2 3 4\nbtime " + std::to_string(seconds) + "\n");
        testsupport::ScopedSystemRoot scoped(root.path());
        const auto facts = macos::ISystemFacts::create();
        const auto boot = facts->bootTime();
        ASSERT_TRUE(boot) << seconds;
        EXPECT_EQ(boot->seconds, seconds);
        EXPECT_EQ(platform::SystemInformation(facts).GetLastBootTime().time_since_epoch(),
                  std::chrono::seconds(seconds));
    }
}

}  // namespace
