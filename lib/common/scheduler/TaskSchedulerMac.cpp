#include "common/scheduler/TaskSchedulerMac.h"

#include <utility>

namespace common {

namespace {
// The system may deliver a tick this late; tasks must not rely on the tick.
constexpr std::chrono::milliseconds kTimerLeeway{100};
}  // namespace

std::shared_ptr<TaskScheduler> TaskScheduler::create(std::int64_t tickIntervalMs, std::unique_ptr<ILogger> logger) {
    return TaskSchedulerMac::create(tickIntervalMs, std::move(logger), ISteadyClock::system(), macos::IRunLoop::main());
}

std::shared_ptr<TaskSchedulerMac> TaskSchedulerMac::create(std::int64_t tickIntervalMs,
                                                           std::unique_ptr<ILogger> logger,
                                                           std::shared_ptr<ISteadyClock> clock,
                                                           macos::IRunLoop& loop) {
    std::shared_ptr<TaskSchedulerMac> scheduler(
        new TaskSchedulerMac(tickIntervalMs, std::move(logger), std::move(clock), loop));
    // The timer can only hold a weak reference once the shared owner exists.
    std::weak_ptr<TaskSchedulerMac> weak = scheduler;
    scheduler->_timer = CreateDispatchTimer(tickIntervalMs, loop, [weak] {
        if (auto alive = weak.lock()) {
            alive->tick();
        }
    });
    return scheduler;
}

TaskSchedulerMac::TaskSchedulerMac(std::int64_t tickIntervalMs, std::unique_ptr<ILogger> logger,
                                   std::shared_ptr<ISteadyClock> clock, macos::IRunLoop& loop)
    : TaskScheduler(tickIntervalMs, std::move(logger), std::move(clock)),
      _loop(loop),
      _state(std::make_shared<RunState>()) {}

TaskSchedulerMac::~TaskSchedulerMac() {
    _timer->cancel();
    if (_state->running) {
        DispatchQuit();
    }
    _timer.reset();
}

std::shared_ptr<macos::IDispatchTimer> TaskSchedulerMac::CreateDispatchTimer(std::int64_t intervalMs,
                                                                             macos::IRunLoop& queue,
                                                                             std::function<void()> handler) {
    macos::DispatchTimerSettings settings;
    settings.interval = std::chrono::milliseconds(intervalMs);
    settings.leeway = kTimerLeeway;
    settings.strict = true;
    return queue.createTimer(settings, std::move(handler));
}

int TaskSchedulerMac::run(const std::vector<std::string>& /*arguments*/) {
    // Locals only from here on: a task may destroy the scheduler while the
    // loop runs, and run() must then return without touching it.
    const std::shared_ptr<RunState> state = _state;
    macos::IRunLoop& loop = _loop;
    if (state->running) {
        return 1;
    }
    state->running = true;
    loop.run();
    state->running = false;
    return 0;
}

void TaskSchedulerMac::quit() {
    _timer->cancel();
    DispatchQuit();
}

void TaskSchedulerMac::DispatchQuit() {
    // Posted even on the main thread, so that a quit from inside a task lets
    // the task return before the loop ends.
    macos::IRunLoop& loop = _loop;
    _loop.post([state = _state, &loop] {
        if (state->running) {
            loop.stop();
        }
    });
}

}  // namespace common
