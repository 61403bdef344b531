/*
 * Turns the interfaces' running byte counters into rates by keeping the counters and the time of
 * the last poll. Create takes one poll and drops its result, so that the caller's first Poll
 * measures from that baseline. A poll that can read the counters replaces the baseline, so two
 * callers sharing one sampler would shorten each other's interval.
 */
#include "common/platform/NetworkUsage.h"

#include "macos/SystemFacts.h"

#include <map>
#include <string>

namespace platform {

namespace {

// bytes × 1,000,000 / elapsed without overflowing for large byte counts.
std::uint64_t perSecond(std::uint64_t bytes, std::uint64_t elapsedMicros) {
    // Whole and remainder parts are scaled apart: 2,500,000 bytes in 2,000,000 µs give 1,000,000 +
    // 250,000. The elapsed time must not be zero.
    return bytes / elapsedMicros * 1000000 + bytes % elapsedMicros * 1000000 / elapsedMicros;
}

}  // namespace

class MacNetworkUsage final : public NetworkUsage {
public:
    MacNetworkUsage(std::shared_ptr<macos::ISystemFacts> facts, MicrosecondClock clock)
        : _facts(std::move(facts)), _clock(std::move(clock)) {}

    TrafficInfo Poll() override {
        const std::uint64_t now = _clock();
        const auto interfaces = _facts->interfaceCounters();
        // Returns before the baseline is touched, so the next poll that can read the counters
        // covers the whole time since the last good one.
        if (!interfaces) {
            return {};
        }
        // Each interface is measured against its own previous counters, so an
        // interface that goes away or whose counters restart does not turn
        // into a leap of the sum.
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
        std::map<std::string, Counters> counters;
        for (const auto& interface : *interfaces) {
            const auto previous = _previous.find(interface.name);
            const Counters before = previous == _previous.end() ? Counters{} : previous->second;
            received += growthSince(before.received, interface.received);
            sent += growthSince(before.sent, interface.sent);
            counters[interface.name] = Counters{interface.received, interface.sent};
        }
        const std::uint64_t elapsed = now > _lastPollTime ? now - _lastPollTime : 0;
        _previous = std::move(counters);
        _lastPollTime = now;
        // Checked after the baseline is stored, so a clock that was set back becomes the new
        // reference, and before perSecond, which divides by the elapsed time.
        if (elapsed == 0) {
            return {};
        }
        return TrafficInfo{perSecond(sent, elapsed), perSecond(received, elapsed)};
    }

private:
    struct Counters {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };

    std::shared_ptr<macos::ISystemFacts> _facts;
    MicrosecondClock _clock;
    std::uint64_t _lastPollTime = 0;
    std::map<std::string, Counters> _previous;
};

std::unique_ptr<NetworkUsage> NetworkUsage::Create() {
    return Create(macos::ISystemFacts::create(), systemMicrosecondClock());
}

std::unique_ptr<NetworkUsage> NetworkUsage::Create(std::shared_ptr<macos::ISystemFacts> facts,
                                                   MicrosecondClock clock) {
    auto usage = std::make_unique<MacNetworkUsage>(std::move(facts), std::move(clock));
    usage->Poll();
    return usage;
}

}  // namespace platform
