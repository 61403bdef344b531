#pragma once

#include "common/scheduler/TaskScheduler.h"
#include "macos/RunLoop.h"

#include <atomic>
#include <functional>
#include <memory>

namespace common {

// The scheduler on the application run loop: a timer on the main queue ticks
// it every interval, run() runs the loop and quit() stops it.
//
// Nothing posted to the loop refers to the scheduler itself: the timer holds a
// weak reference and the stop block only the shared run state, so neither a
// tick nor a stop block can reach a scheduler that has been destroyed, whether
// it was running or not.
class TaskSchedulerMac final : public TaskScheduler {
public:
    // Armed at once; ticks run whenever the loop services its queue.
    static std::shared_ptr<TaskSchedulerMac> create(std::int64_t tickIntervalMs, std::unique_ptr<ILogger> logger,
                                                    std::shared_ptr<ISteadyClock> clock, macos::IRunLoop& loop);

    ~TaskSchedulerMac() override;

    int run(const std::vector<std::string>& arguments) override;
    void quit() override;

private:
    struct RunState {
        std::atomic<bool> running{false};
    };

    TaskSchedulerMac(std::int64_t tickIntervalMs, std::unique_ptr<ILogger> logger,
                     std::shared_ptr<ISteadyClock> clock, macos::IRunLoop& loop);

    static std::shared_ptr<macos::IDispatchTimer> CreateDispatchTimer(std::int64_t intervalMs, macos::IRunLoop& queue,
                                                                      std::function<void()> handler);
    void DispatchQuit();

    macos::IRunLoop& _loop;
    std::shared_ptr<RunState> _state;
    std::shared_ptr<macos::IDispatchTimer> _timer;
};

}  // namespace common
