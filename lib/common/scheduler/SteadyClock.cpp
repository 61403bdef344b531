/*
 * Supplies the real clock: one instance, made on the first call and shared by all callers, which
 * is safe across threads because it holds no state.
 */
#include "common/scheduler/ISteadyClock.h"

#include <thread>

namespace common {

namespace {
class SystemSteadyClock final : public ISteadyClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};
}  // namespace

std::shared_ptr<ISteadyClock> ISteadyClock::system() {
    static const auto clock = std::make_shared<SystemSteadyClock>();
    return clock;
}

}  // namespace common
