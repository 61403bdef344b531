#pragma once

#include <chrono>
#include <memory>

namespace common {

// The monotonic time that the scheduler measures delays against, and the way
// it waits. Injected so that tests run timing logic on virtual time.
class ISteadyClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The real steady clock; sleepFor blocks the calling thread.
    static std::shared_ptr<ISteadyClock> system();

    virtual ~ISteadyClock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

}  // namespace common
