#pragma once

#include <memory>

namespace macos {
class ISystemFacts;
}  // namespace macos

namespace platform {

// The machine's processor load since the previous poll.
class ProcessorUsage {
public:
    // A sampler that has taken its first sample, so the first Poll measures
    // from its creation.
    static std::unique_ptr<ProcessorUsage> Create();
    static std::unique_ptr<ProcessorUsage> Create(std::shared_ptr<macos::ISystemFacts> facts);

    virtual ~ProcessorUsage() = default;

    // The fraction of processor time over all processors that was not idle
    // since the previous poll, 0.0 to 1.0; 0.0 when no tick has passed or the
    // counters cannot be read.
    virtual double Poll() = 0;
};

}  // namespace platform
