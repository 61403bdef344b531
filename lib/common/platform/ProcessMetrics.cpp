/*
 * Turns each process's accumulated processor time into a share of the wall-clock time between two
 * polls, matching processes by their id. The constructor takes the first sample, and a later Poll
 * that can read the process table replaces both the stored times and the poll time. The two must
 * change together, since the usage divides the growth of one by the growth of the other.
 */
#include "common/platform/ProcessMetrics.h"

#include "common/util/Utf.h"
#include "macos/SystemFacts.h"

#include <map>

namespace platform {

class MacProcessMetrics final : public ProcessMetrics {
public:
    MacProcessMetrics(std::shared_ptr<macos::ISystemFacts> facts, MicrosecondClock clock)
        : _facts(std::move(facts)), _clock(std::move(clock)) {
        // Runs in the body, once the facts, the clock and the stored state are initialised; the
        // samples are dropped and just the baseline stays.
        Poll();
    }

    std::vector<ProcessPerformanceInfo> Poll() override {
        const std::uint64_t now = _clock();
        // A clock that stood still or was set back gives no interval.
        const std::uint64_t elapsed = now > _lastPollTime ? now - _lastPollTime : 0;
        const auto processes = _facts->processes();
        // Leaves the baseline as it was, so that the next good poll still pairs the used time with
        // the matching interval.
        if (!processes) {
            return {};
        }
        std::vector<ProcessPerformanceInfo> samples;
        samples.reserve(processes->size());
        // Only the processes of this poll are kept: a process id that comes
        // back later belongs to a new process.
        std::map<std::int32_t, std::uint64_t> cpuTimes;
        for (const auto& process : *processes) {
            const std::uint64_t cpuTime = process.userMicros + process.systemMicros;
            const auto previous = _previousCpuTimes.find(process.pid);
            const std::uint64_t used =
                growthSince(previous == _previousCpuTimes.end() ? 0 : previous->second, cpuTime);
            ProcessPerformanceInfo info;
            info.name = common::util::toWideString(process.path);
            info.pid = static_cast<std::uint64_t>(process.pid);
            // With 500,000 µs used in 2,000,000 µs this gives 0.25; a process busy on two
            // processors gives about 2.0, as nothing caps the value at one.
            info.processorUsage = elapsed == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(elapsed);
            info.physicalMemoryUsage = process.residentBytes;
            info.virtualMemoryUsage = process.virtualBytes;
            samples.push_back(std::move(info));
            cpuTimes[process.pid] = cpuTime;
        }
        _previousCpuTimes = std::move(cpuTimes);
        _lastPollTime = now;
        return samples;
    }

private:
    std::shared_ptr<macos::ISystemFacts> _facts;
    MicrosecondClock _clock;
    std::uint64_t _lastPollTime = 0;
    std::map<std::int32_t, std::uint64_t> _previousCpuTimes;
};

std::unique_ptr<ProcessMetrics> ProcessMetrics::Create() {
    return Create(macos::ISystemFacts::create(), systemMicrosecondClock());
}

std::unique_ptr<ProcessMetrics> ProcessMetrics::Create(std::shared_ptr<macos::ISystemFacts> facts,
                                                       MicrosecondClock clock) {
    return std::make_unique<MacProcessMetrics>(std::move(facts), std::move(clock));
}

}  // namespace platform
