#pragma once

#include "inputlib/ZQXRuntime.h"

#include <atomic>
#include <cstdint>

namespace testsupport {

// The in-house runtime's uptime clock, standing still until a test moves
// it; in place for its own lifetime.
class ManualUptimeClock final : public IZQXUptimeClock {
public:
    ManualUptimeClock() { ZQXSetUptimeClock(this); }
    ~ManualUptimeClock() override { ZQXSetUptimeClock(nullptr); }
    ManualUptimeClock(const ManualUptimeClock&) = delete;
    ManualUptimeClock& operator=(const ManualUptimeClock&) = delete;

    std::uint64_t Microseconds() const override { return _micros.load(); }
    void advanceMilliseconds(std::uint64_t ms) { _micros += ms * 1000; }

private:
    // Well away from zero, as a machine's uptime is.
    std::atomic<std::uint64_t> _micros{123456789000ULL};
};

// The runtime started for one test and stopped after it.
class ScopedRuntime {
public:
    explicit ScopedRuntime(unsigned major = 1, unsigned minor = 0, unsigned fix = 0, unsigned build = 0)
        : started(ZQXInit(L"Solvane Remote Support", L"Solvane", L"Solvane", major, minor, fix, build, false)) {}
    ~ScopedRuntime() { ZQXCleanup(); }
    ScopedRuntime(const ScopedRuntime&) = delete;
    ScopedRuntime& operator=(const ScopedRuntime&) = delete;

    const bool started;
};

}  // namespace testsupport
