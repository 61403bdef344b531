#pragma once

#include "macos/RunLoop.h"
#include "support/ManualClock.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace testsupport {

// A run loop on virtual time, in place of the application run loop: blocks
// queue until the test lets the loop turn (runPending), and timers fire as
// the test moves the clock (advance), each exactly at its deadline. A task
// scheduler made on it with the same clock (common::TaskSchedulerMac) ticks
// with it, so main-queue blocks, timers and tasks share one time line.
//
//     auto clock = std::make_shared<testsupport::ManualClock>();
//     testsupport::VirtualRunLoop loop(clock);
//     testsupport::ScopedApplicationRunLoop installed(loop);
//     auto scheduler = common::TaskSchedulerMac::create(10, logger, clock, loop);
//     loop.advance(std::chrono::seconds(10));
class VirtualRunLoop final : public macos::IRunLoop {
public:
    explicit VirtualRunLoop(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());
    ~VirtualRunLoop() override;

    // Moves time to each timer deadline in turn, firing the timers due and
    // running the blocks queued after each step, until the duration is over.
    void advance(std::chrono::nanoseconds duration);
    // Runs the blocks queued, and those they queue, without moving time.
    void runPending();

    const std::shared_ptr<ManualClock>& clock() const { return _clock; }
    std::size_t pendingBlocks() const;

    // Turns the loop and moves time to the next deadline until stop(), for
    // at most a virtual day.
    void run() override;
    void stop() override;
    bool isRunning() const override { return _running; }
    // The test's thread is the loop's.
    bool isLoopThread() const override { return true; }
    // Turns the loop and moves time to the next deadline until done, for
    // at most a virtual hour; false when that was not enough or stop() came.
    bool runUntil(const std::function<bool()>& done) override;
    void post(std::function<void()> block) override;
    std::shared_ptr<macos::IDispatchTimer> createTimer(const macos::DispatchTimerSettings& settings,
                                                        std::function<void()> handler) override;

private:
    struct TimerState;
    struct Core;
    class Timer;

    // Fires every timer due now and runs the blocks; true when anything ran.
    bool turn();
    // The blocks queued and those they queue; true when any ran.
    bool runBlocks();
    // The earliest deadline, when a timer is armed.
    bool nextDeadline(ManualClock::TimePoint& deadline) const;
    bool runFor(const std::function<bool()>& done, std::chrono::nanoseconds limit);

    std::shared_ptr<ManualClock> _clock;
    // Shared with the timer handles, which may outlive the loop.
    std::shared_ptr<Core> _core;
    bool _running = false;
    bool _stopRequested = false;
};

// Makes the loop the shared application's for one scope.
class ScopedApplicationRunLoop {
public:
    explicit ScopedApplicationRunLoop(macos::IRunLoop& loop);
    ~ScopedApplicationRunLoop();
    ScopedApplicationRunLoop(const ScopedApplicationRunLoop&) = delete;
    ScopedApplicationRunLoop& operator=(const ScopedApplicationRunLoop&) = delete;
};

}  // namespace testsupport
