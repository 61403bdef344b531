/*
 * Derives the busy share of processor time from the growth of the tick totals between two polls.
 * Whatever is not idle counts as busy, nice ticks included. Create spends one poll on setting the
 * baseline, so the caller's first result covers the time since then.
 */
#include "common/platform/ProcessorUsage.h"

#include "common/platform/SamplerClock.h"
#include "macos/SystemFacts.h"

#include <algorithm>

namespace platform {

class MacProcessorUsage final : public ProcessorUsage {
public:
    explicit MacProcessorUsage(std::shared_ptr<macos::ISystemFacts> facts) : _facts(std::move(facts)) {}

    double Poll() override {
        const auto load = _facts->cpuLoad();
        if (!load) {
            return 0.0;
        }
        const std::uint64_t total = load->user + load->system + load->idle + load->nice;
        const std::uint64_t ticks = growthSince(_previousTotalTicks, total);
        const std::uint64_t idleTicks = growthSince(_previousIdleTicks, load->idle);
        _previousTotalTicks = total;
        _previousIdleTicks = load->idle;
        if (ticks == 0) {
            return 0.0;
        }
        // A growth of 400 ticks with 100 of them idle gives 0.25 here and a result of 0.75. The
        // cap below keeps the result from falling under zero if idle grew by more than the total.
        const double idleFraction = static_cast<double>(idleTicks) / static_cast<double>(ticks);
        return 1.0 - std::min(idleFraction, 1.0);
    }

private:
    std::shared_ptr<macos::ISystemFacts> _facts;
    std::uint64_t _previousTotalTicks = 0;
    std::uint64_t _previousIdleTicks = 0;
};

std::unique_ptr<ProcessorUsage> ProcessorUsage::Create() {
    return Create(macos::ISystemFacts::create());
}

std::unique_ptr<ProcessorUsage> ProcessorUsage::Create(std::shared_ptr<macos::ISystemFacts> facts) {
    auto usage = std::make_unique<MacProcessorUsage>(std::move(facts));
    usage->Poll();
    return usage;
}

}  // namespace platform
