#pragma once

#include "common/platform/SamplerClock.h"
#include "persistence/MemberVariable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace macos {
class ISystemFacts;
}  // namespace macos

namespace platform {

// One process's sample.
struct ProcessPerformanceInfo {
    std::wstring name;  // the full path of its executable
    std::uint64_t pid = 0;
    // Processor time used since the previous poll over the wall-clock time
    // since then: 1.0 is one processor fully busy.
    double processorUsage = 0.0;
    std::uint64_t physicalMemoryUsage = 0;  // resident, bytes
    std::uint64_t virtualMemoryUsage = 0;   // bytes

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("name", &name) & member_variable("pid", &pid)
            & member_variable("processorUsage", &processorUsage)
            & member_variable("physicalMemoryUsage", &physicalMemoryUsage)
            & member_variable("virtualMemoryUsage", &virtualMemoryUsage);
    }
};

// The processor and memory use of every process since the previous poll.
class ProcessMetrics {
public:
    // A sampler that has taken its first sample.
    static std::unique_ptr<ProcessMetrics> Create();
    static std::unique_ptr<ProcessMetrics> Create(std::shared_ptr<macos::ISystemFacts> facts,
                                                  MicrosecondClock clock);

    virtual ~ProcessMetrics() = default;

    // One sample per process that could be inspected; empty when the process
    // table cannot be read.
    virtual std::vector<ProcessPerformanceInfo> Poll() = 0;
};

}  // namespace platform
