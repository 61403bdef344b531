#pragma once

#include "common/platform/SamplerClock.h"
#include "persistence/MemberVariable.h"

#include <cstdint>
#include <memory>

namespace macos {
class ISystemFacts;
}  // namespace macos

namespace platform {

struct TrafficInfo {
    std::uint64_t bytesSentPerSecond = 0;
    std::uint64_t bytesReceivedPerSecond = 0;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("bytesSentPerSecond", &bytesSentPerSecond)
            & member_variable("bytesReceivedPerSecond", &bytesReceivedPerSecond);
    }
};

// The network throughput over all interfaces since the previous poll.
class NetworkUsage {
public:
    // A sampler that has taken its first sample.
    static std::unique_ptr<NetworkUsage> Create();
    static std::unique_ptr<NetworkUsage> Create(std::shared_ptr<macos::ISystemFacts> facts,
                                                MicrosecondClock clock);

    virtual ~NetworkUsage() = default;

    // Bytes per second sent and received since the previous poll; zeros when
    // no time has passed or the counters cannot be read.
    virtual TrafficInfo Poll() = 0;
};

}  // namespace platform
