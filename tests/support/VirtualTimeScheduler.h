#pragma once

#include "common/scheduler/TaskScheduler.h"
#include "support/ManualClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The task scheduler on virtual time, in place of the run loop and its timer:
// advance() moves the clock one tick interval at a time and ticks after each
// step, as the timer would; run() does the same until quit(). After quit() the
// "timer" is cancelled: time still moves, ticks no longer come.
//
//     auto scheduler = testsupport::VirtualTimeScheduler::create();
//     auto queue = scheduler->getTaskQueue("Heartbeat");
//     queue->push(task, 2000);
//     scheduler->advance(std::chrono::seconds(2));
class VirtualTimeScheduler final : public common::TaskScheduler {
public:
    // The logger defaults to the process logger named "TaskScheduler".
    static std::shared_ptr<VirtualTimeScheduler> create(std::int64_t tickIntervalMs = 10,
                                                        std::unique_ptr<common::ILogger> logger = nullptr);

    // Ticks for the whole duration (rounded down to whole ticks).
    void advance(std::chrono::milliseconds duration);
    void advanceTicks(int ticks);

    // Ticks until quit() is called (at once when a quit came before it), or
    // until the virtual time limit has gone by (then timedOut() tells); 1 at
    // once when already running.
    int run(const std::vector<std::string>& arguments) override;
    void quit() override;

    ManualClock& manualClock() { return *_clock; }
    std::int64_t tickIntervalMs() const { return tickInterval(); }
    // The same clock, for components that keep time on the scheduler's
    // clock.
    std::shared_ptr<ManualClock> sharedClock() const { return _clock; }
    int quitCount() const { return _quitCount; }
    bool timedOut() const { return _timedOut; }
    bool isRunning() const { return _running; }
    void setRunLimit(std::chrono::milliseconds limit) { _runLimit = limit; }

private:
    VirtualTimeScheduler(std::int64_t tickIntervalMs, std::unique_ptr<common::ILogger> logger,
                         std::shared_ptr<ManualClock> clock);

    std::shared_ptr<ManualClock> _clock;
    bool _running = false;
    bool _quitRequested = false;
    bool _timerCancelled = false;
    bool _timedOut = false;
    int _quitCount = 0;
    std::chrono::milliseconds _runLimit = std::chrono::hours(24);
};

// For tasks that other threads deliver (a platform adapter's results): ticks
// one interval at a time, 2 ms of real time apart, until the condition holds;
// false when it does not within the real time limit. Virtual time runs ahead
// of real time.
bool tickUntil(VirtualTimeScheduler& scheduler, const std::function<bool()>& condition,
               std::chrono::milliseconds realLimit = std::chrono::seconds(20));
// The same with virtual time kept in step with real time, for delays that a
// peer outside the process must see as they are.
bool tickInRealTimeUntil(VirtualTimeScheduler& scheduler, const std::function<bool()>& condition,
                         std::chrono::milliseconds realLimit = std::chrono::seconds(20));

}  // namespace testsupport
