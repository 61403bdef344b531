/*
 * Drives the task scheduler by hand: each step moves a manual clock by one tick interval and then
 * calls tick(), so delays pass without real waiting. advance(), run() and the two tick helpers all
 * go through advanceTicks(). quit() sets one flag that ends run() and another that stops the
 * ticks. The helpers add short real sleeps between steps, to give other threads time to deliver
 * their work.
 */
#include "support/VirtualTimeScheduler.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace testsupport {

std::shared_ptr<VirtualTimeScheduler> VirtualTimeScheduler::create(std::int64_t tickIntervalMs,
                                                                   std::unique_ptr<common::ILogger> logger) {
    if (!logger) {
        logger = common::ILogger::create("TaskScheduler");
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<VirtualTimeScheduler>(
        new VirtualTimeScheduler(tickIntervalMs, std::move(logger), std::make_shared<ManualClock>()));
}

// The base class gets a copy of the clock pointer before it is moved into _clock, so both read the
// same time.
VirtualTimeScheduler::VirtualTimeScheduler(std::int64_t tickIntervalMs, std::unique_ptr<common::ILogger> logger,
                                           std::shared_ptr<ManualClock> clock)
    : TaskScheduler(tickIntervalMs, std::move(logger), clock), _clock(std::move(clock)) {}

void VirtualTimeScheduler::advanceTicks(int ticks) {
    const auto step = std::chrono::milliseconds(tickInterval());
    for (int i = 0; i < ticks; ++i) {
        _clock->advance(step);
        // Checked on every step, because a task run by tick() may call quit(); the remaining steps
        // then move the clock only.
        if (!_timerCancelled) {
            tick();
        }
    }
}

void VirtualTimeScheduler::advance(std::chrono::milliseconds duration) {
    const std::int64_t interval = tickInterval() > 0 ? tickInterval() : 1;
    // Division drops the remainder: 25 ms at an interval of 10 ms makes 2 ticks, and the clock
    // moves 20 ms.
    advanceTicks(static_cast<int>(duration.count() / interval));
}

int VirtualTimeScheduler::run(const std::vector<std::string>& /*arguments*/) {
    if (_running) {
        return 1;
    }
    _running = true;
    _timedOut = false;
    // The limit counts virtual time from the start of this run, so time advanced earlier does not
    // shorten it.
    const auto end = _clock->now() + _runLimit;
    while (!_quitRequested) {
        if (_clock->now() >= end) {
            _timedOut = true;
            break;
        }
        advanceTicks(1);
    }
    // Like the stop block that a quit posts, a quit is used up by the run it
    // ends (a quit made before run() ends the next run at once).
    _quitRequested = false;
    _running = false;
    return 0;
}

void VirtualTimeScheduler::quit() {
    ++_quitCount;
    _timerCancelled = true;
    _quitRequested = true;
}

namespace {

// Ticks while the condition fails and the real time lasts; ticksDue says how
// many ticks are due after the real time gone by.
bool tickWhile(VirtualTimeScheduler& scheduler, const std::function<bool()>& condition,
               std::chrono::milliseconds realLimit, const std::function<int(std::chrono::milliseconds)>& ticksDue) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto gone =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        scheduler.advanceTicks(ticksDue(gone));
        // The condition is tested after the ticks and before the limit, so a result that arrives
        // in the last round still counts.
        if (condition()) {
            return true;
        }
        if (gone > realLimit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

bool tickUntil(VirtualTimeScheduler& scheduler, const std::function<bool()>& condition,
               std::chrono::milliseconds realLimit) {
    return tickWhile(scheduler, condition, realLimit, [](std::chrono::milliseconds) { return 1; });
}

bool tickInRealTimeUntil(VirtualTimeScheduler& scheduler, const std::function<bool()>& condition,
                         std::chrono::milliseconds realLimit) {
    // Virtual time may have advanced before this call, so progress is measured from here, as real
    // time is.
    const auto virtualStart = scheduler.manualClock().now();
    return tickWhile(scheduler, condition, realLimit, [&](std::chrono::milliseconds gone) {
        const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.manualClock().now() -
                                                                                 virtualStart);
        const std::int64_t interval = scheduler.tickIntervalMs() > 0 ? scheduler.tickIntervalMs() : 1;
        // Makes up only the ticks virtual time lags behind: with 35 ms gone, 20 ms already ticked
        // and an interval of 10 ms, one tick is due. When virtual time is ahead the difference is
        // negative, and max turns it into no ticks.
        return static_cast<int>(std::max<std::int64_t>(0, (gone - ahead).count() / interval));
    });
}

}  // namespace testsupport
