#include "common/platform/NetworkUsage.h"
#include "common/platform/ProcessMetrics.h"
#include "common/platform/ProcessorUsage.h"
#include "macos/SystemFacts.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"
#include "support/macos/FakeSystemFacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <unistd.h>

namespace {

using testsupport::FakeSystemFacts;
using CpuLoad = macos::ISystemFacts::CpuLoad;
using ProcessSample = macos::ISystemFacts::ProcessSample;
using InterfaceCounters = macos::ISystemFacts::InterfaceCounters;

// A clock the test moves by hand.
struct ManualClock {
    std::uint64_t now = 1'000'000;
    platform::MicrosecondClock function() {
        return [this] { return now; };
    }
};

ProcessSample process(std::int32_t pid, std::uint64_t cpuMicros, std::string path = "/usr/bin/app") {
    ProcessSample sample;
    sample.pid = pid;
    sample.path = std::move(path);
    sample.userMicros = cpuMicros / 2;
    sample.systemMicros = cpuMicros - cpuMicros / 2;
    sample.residentBytes = 4096 * static_cast<std::uint64_t>(pid);
    sample.virtualBytes = 8192 * static_cast<std::uint64_t>(pid);
    return sample;
}

TEST(ProcessorUsage, MeasuresTheTicksSinceThePreviousPoll) {
    auto facts = std::make_shared<FakeSystemFacts>();
    facts->cpu = CpuLoad{60, 30, 100, 10};  // total 200, idle 100
    const auto usage = platform::ProcessorUsage::Create(facts);
    // Create took the first sample.
    EXPECT_EQ(facts->calls["cpuLoad"], 1);

    const struct {
        std::optional<CpuLoad> load;
        double expected;
    } polls[] = {
        {CpuLoad{120, 60, 200, 20}, 0.5},    // 200 ticks, 100 idle: since Create, not since boot
        {CpuLoad{120, 60, 200, 20}, 0.0},    // no tick passed: no load, not 100 %
        {CpuLoad{190, 80, 210, 20}, 0.9},    // 100 ticks, 10 idle
        {std::nullopt, 0.0},                 // not read: the previous sample stays
        {CpuLoad{215, 105, 260, 20}, 0.5},   // measured from the last sample read
        {CpuLoad{10, 5, 20, 5}, 0.5},        // counters restarted: 40 ticks since, 20 idle
        {CpuLoad{10, 5, 120, 5}, 0.0},       // only idle ticks
    };
    for (const auto& poll : polls) {
        facts->cpu = poll.load;
        const double load = usage->Poll();
        EXPECT_DOUBLE_EQ(load, poll.expected);
    }
}

TEST(ProcessMetrics, ProcessorTimeOverWallTimeSinceThePreviousPoll) {
    auto facts = std::make_shared<FakeSystemFacts>();
    ManualClock clock;
    facts->processTable = std::vector<ProcessSample>{process(10, 500'000), process(20, 0)};
    const auto metrics = platform::ProcessMetrics::Create(facts, clock.function());
    EXPECT_EQ(facts->calls["processes"], 1);

    // Two seconds later: 10 used one more second, 30 is new with 3 s in all.
    clock.now += 2'000'000;
    facts->processTable = std::vector<ProcessSample>{process(10, 1'500'000), process(20, 0),
                                                     process(30, 3'000'000, "/Applications/X.app/Contents/MacOS/X")};
    const auto samples = metrics->Poll();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].pid, 10u);
    EXPECT_EQ(samples[0].name, L"/usr/bin/app");
    EXPECT_DOUBLE_EQ(samples[0].processorUsage, 0.5);
    EXPECT_EQ(samples[0].physicalMemoryUsage, 40960u);
    EXPECT_EQ(samples[0].virtualMemoryUsage, 81920u);
    EXPECT_DOUBLE_EQ(samples[1].processorUsage, 0.0);
    // A process not seen before: its whole processor time over the interval.
    EXPECT_EQ(samples[2].name, L"/Applications/X.app/Contents/MacOS/X");
    EXPECT_DOUBLE_EQ(samples[2].processorUsage, 1.5);
}

TEST(ProcessMetrics, GuardsTheIntervalAndReusedProcessIds) {
    auto facts = std::make_shared<FakeSystemFacts>();
    ManualClock clock;
    facts->processTable = std::vector<ProcessSample>{process(10, 4'000'000)};
    const auto metrics = platform::ProcessMetrics::Create(facts, clock.function());

    // No time passed: 0, not infinity or NaN (which JSON cannot carry).
    facts->processTable = std::vector<ProcessSample>{process(10, 5'000'000)};
    auto samples = metrics->Poll();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].processorUsage, 0.0);

    // The clock was set back: no interval either.
    clock.now -= 500'000;
    facts->processTable = std::vector<ProcessSample>{process(10, 5'500'000)};
    samples = metrics->Poll();
    EXPECT_EQ(samples[0].processorUsage, 0.0);

    // The table cannot be read: nothing, and the last poll time stays.
    clock.now += 1'000'000;
    facts->processTable = std::nullopt;
    EXPECT_TRUE(metrics->Poll().empty());

    // Process 10 ended and its id came back with less processor time: a new
    // process, measured from zero rather than wrapping to a huge figure.
    clock.now += 1'000'000;
    facts->processTable = std::vector<ProcessSample>{process(10, 1'000'000)};
    samples = metrics->Poll();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_DOUBLE_EQ(samples[0].processorUsage, 0.5);  // 1 s over the 2 s since the last poll read

    // A process that left the table and comes back is new as well.
    clock.now += 1'000'000;
    facts->processTable = std::vector<ProcessSample>{};
    EXPECT_TRUE(metrics->Poll().empty());
    clock.now += 1'000'000;
    facts->processTable = std::vector<ProcessSample>{process(10, 1'200'000)};
    samples = metrics->Poll();
    EXPECT_DOUBLE_EQ(samples[0].processorUsage, 1.2);
}

TEST(NetworkUsage, BytesPerSecondSummedOverInterfaces) {
    auto facts = std::make_shared<FakeSystemFacts>();
    ManualClock clock;
    facts->counters = std::vector<InterfaceCounters>{{"lo0", 100, 100}, {"en0", 5'000, 1'000}};
    const auto usage = platform::NetworkUsage::Create(facts, clock.function());
    EXPECT_EQ(facts->calls["interfaceCounters"], 1);

    const struct {
        std::uint64_t advance;
        std::optional<std::vector<InterfaceCounters>> counters;
        std::uint64_t sent;
        std::uint64_t received;
    } polls[] = {
        // 1,000,000 received on en0 over two seconds; the loopback counts too.
        {2'000'000, std::vector<InterfaceCounters>{{"lo0", 300, 300}, {"en0", 1'005'000, 2'000}}, 600, 500'100},
        // No time passed.
        {0, std::vector<InterfaceCounters>{{"lo0", 400, 400}, {"en0", 1'006'000, 2'000}}, 0, 0},
        // Not read: zeros, and the interval goes on from the last read.
        {1'000'000, std::nullopt, 0, 0},
        {1'000'000, std::vector<InterfaceCounters>{{"lo0", 600, 600}, {"en0", 1'006'000, 2'000}}, 100, 100},
        // en0 was reset and counts from zero; a new interface starts from zero.
        {1'000'000, std::vector<InterfaceCounters>{{"lo0", 600, 600}, {"en0", 3'000, 1'000}, {"utun0", 50, 70}},
         1'070, 3'050},
        // utun0 went away: the others' rates do not leap.
        {1'000'000, std::vector<InterfaceCounters>{{"lo0", 700, 700}, {"en0", 3'000, 1'000}}, 100, 100},
    };
    for (const auto& poll : polls) {
        clock.now += poll.advance;
        facts->counters = poll.counters;
        const auto traffic = usage->Poll();
        EXPECT_EQ(traffic.bytesSentPerSecond, poll.sent);
        EXPECT_EQ(traffic.bytesReceivedPerSecond, poll.received);
    }
}

TEST(Samplers, ReadTheSystemFilesUnderTheSystemRoot) {
    testsupport::TempDir root;
    const std::string netHeader =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n";
    root.write("proc/stat", "cpu  100 0 100 200 0 0 0 0 0 0\n");
    root.write("proc/net/dev", netHeader + "  eth0: 1000 1 0 0 0 0 0 0 2000 1 0 0 0 0 0 0\n");
    root.write("proc/42/stat", "42 (worker) S 1 42 42 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 1 0 0\n");
    root.write("proc/42/statm", "10 5 0 0 0 0 0\n");
    testsupport::ScopedSystemRoot scoped(root.path());
    ManualClock clock;
    const auto facts = macos::ISystemFacts::create();
    const auto processor = platform::ProcessorUsage::Create(facts);
    const auto processes = platform::ProcessMetrics::Create(facts, clock.function());
    const auto network = platform::NetworkUsage::Create(facts, clock.function());

    const long ticks = ::sysconf(_SC_CLK_TCK);
    clock.now += 1'000'000;
    root.write("proc/stat", "cpu  130 0 110 260 0 0 0 0 0 0\n");  // 100 ticks, 60 idle
    root.write("proc/net/dev", netHeader + "  eth0: 4000 1 0 0 0 0 0 0 2500 1 0 0 0 0 0 0\n");
    // One second of processor time in clock ticks.
    root.write("proc/42/stat", "42 (worker) S 1 42 42 0 -1 0 0 0 0 0 " + std::to_string(ticks / 2) + " " +
                                   std::to_string(ticks - ticks / 2) + " 0 0 20 0 1 0 1 0 0\n");

    EXPECT_DOUBLE_EQ(processor->Poll(), 0.4);
    const auto samples = processes->Poll();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].pid, 42u);
    EXPECT_DOUBLE_EQ(samples[0].processorUsage, 1.0);
    const auto traffic = network->Poll();
    EXPECT_EQ(traffic.bytesReceivedPerSecond, 3000u);
    EXPECT_EQ(traffic.bytesSentPerSecond, 500u);
}

TEST(Samplers, ThisMachine) {
    const auto processor = platform::ProcessorUsage::Create();
    const auto processes = platform::ProcessMetrics::Create();
    const auto network = platform::NetworkUsage::Create();

    const double load = processor->Poll();
    EXPECT_GE(load, 0.0);
    EXPECT_LE(load, 1.0);
    const auto samples = processes->Poll();
    const auto own = std::find_if(samples.begin(), samples.end(), [](const platform::ProcessPerformanceInfo& info) {
        return info.pid == static_cast<std::uint64_t>(::getpid());
    });
    ASSERT_NE(own, samples.end());
    EXPECT_EQ(std::filesystem::path(own->name), std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_GT(own->physicalMemoryUsage, 0u);
    EXPECT_GE(own->virtualMemoryUsage, own->physicalMemoryUsage);
    for (const auto& sample : samples) {
        EXPECT_TRUE(std::isfinite(sample.processorUsage)) << sample.pid;
    }
    network->Poll();
}

}  // namespace
