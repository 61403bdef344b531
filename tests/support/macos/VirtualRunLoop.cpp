/*
 * Runs posted blocks and repeating timers against a manual clock, so hours of timer work need no
 * real waiting. Work is stored in a shared Core under its mutex; turn() fires each due timer once
 * and then drains the blocks, while advance(), run() and runUntil() repeat turn() and move the
 * clock from deadline to deadline. Handlers and blocks run on the calling thread with the mutex
 * released, so they may post blocks and create or cancel timers.
 */
#include "support/macos/VirtualRunLoop.h"

#include "macos/appkit/Application.h"

#include <algorithm>

namespace testsupport {

struct VirtualRunLoop::TimerState {
    std::chrono::nanoseconds interval;
    std::function<void()> handler;
    ManualClock::TimePoint deadline;
    bool cancelled = false;
};

// Timer handles refer to this weakly, so one that outlives the loop can still be cancelled.
struct VirtualRunLoop::Core {
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    std::vector<std::shared_ptr<TimerState>> timers;
};

class VirtualRunLoop::Timer final : public macos::IDispatchTimer {
public:
    Timer(std::shared_ptr<TimerState> state, std::weak_ptr<Core> core)
        : _state(std::move(state)), _core(std::move(core)) {}
    // Dropping the last handle stops the timer, so the creator must keep it.
    ~Timer() override { cancel(); }

    void cancel() override {
        if (_state->cancelled) {
            return;
        }
        // turn() may already have this timer in its due list, where only the flag can stop it.
        _state->cancelled = true;
        if (auto core = _core.lock()) {
            std::lock_guard<std::mutex> lock(core->mutex);
            core->timers.erase(std::remove(core->timers.begin(), core->timers.end(), _state), core->timers.end());
        }
    }
    bool isCancelled() const override { return _state->cancelled; }

private:
    std::shared_ptr<TimerState> _state;
    std::weak_ptr<Core> _core;
};

VirtualRunLoop::VirtualRunLoop(std::shared_ptr<ManualClock> clock)
    : _clock(std::move(clock)), _core(std::make_shared<Core>()) {}

VirtualRunLoop::~VirtualRunLoop() {
    // As the real loop does: the handlers of armed timers go with it, even
    // one that holds its own handle.
    std::vector<std::function<void()>> handlers;
    // Destroyed after the lock is released, since captured objects may call back into the loop as
    // they go.
    std::deque<std::function<void()>> blocks;
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        for (const auto& timer : _core->timers) {
            timer->cancelled = true;
            handlers.push_back(std::move(timer->handler));
        }
        _core->timers.clear();
        blocks.swap(_core->blocks);
    }
}

bool VirtualRunLoop::turn() {
    bool ran = false;
    std::vector<std::shared_ptr<TimerState>> due;
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        const auto now = _clock->now();
        for (const auto& timer : _core->timers) {
            if (timer->deadline <= now) {
                // Counted from the old deadline, so missed periods are caught up one per turn:
                // with interval 10, deadline 10 and clock 35, three turns fire it and leave 40.
                timer->deadline += timer->interval;
                due.push_back(timer);
            }
        }
    }
    for (const auto& timer : due) {
        // An earlier handler in this turn may have cancelled it. `due` keeps the state alive if a
        // handler drops its own handle.
        if (!timer->cancelled && timer->handler) {
            timer->handler();
            ran = true;
        }
    }
    // Blocks come first in the expression, or a fired timer would skip them.
    return runBlocks() || ran;
}

bool VirtualRunLoop::runBlocks() {
    bool ran = false;
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            if (_core->blocks.empty()) {
                return ran;
            }
            block = std::move(_core->blocks.front());
            _core->blocks.pop_front();
        }
        // A block posted from here runs in the same drain.
        block();
        ran = true;
    }
}

bool VirtualRunLoop::nextDeadline(ManualClock::TimePoint& deadline) const {
    std::lock_guard<std::mutex> lock(_core->mutex);
    bool found = false;
    for (const auto& timer : _core->timers) {
        if (!found || timer->deadline < deadline) {
            deadline = timer->deadline;
            found = true;
        }
    }
    return found;
}

void VirtualRunLoop::runPending() {
    runBlocks();
}

// Stops at each deadline so handlers see their own due time: from 0, advancing 25 with interval 10
// fires at 10 and 20, then leaves the clock at 25.
void VirtualRunLoop::advance(std::chrono::nanoseconds duration) {
    const auto end = _clock->now() + duration;
    turn();
    for (;;) {
        ManualClock::TimePoint deadline;
        if (!nextDeadline(deadline) || deadline > end) {
            break;
        }
        if (deadline > _clock->now()) {
            _clock->advance(deadline - _clock->now());
        }
        turn();
    }
    if (end > _clock->now()) {
        _clock->advance(end - _clock->now());
    }
    turn();
}

std::size_t VirtualRunLoop::pendingBlocks() const {
    std::lock_guard<std::mutex> lock(_core->mutex);
    return _core->blocks.size();
}

void VirtualRunLoop::run() {
    if (_running) {
        return;
    }
    _running = true;
    _stopRequested = false;
    // The limit is virtual time. It also returns early once no block or timer is left.
    runFor([this] { return _stopRequested; }, std::chrono::hours(24));
    _running = false;
    _stopRequested = false;
}

void VirtualRunLoop::stop() {
    // As the real loop: nothing to stop outside run().
    if (_running) {
        _stopRequested = true;
    }
}

bool VirtualRunLoop::runUntil(const std::function<bool()>& done) {
    return runFor(done, std::chrono::hours(1));
}

bool VirtualRunLoop::runFor(const std::function<bool()>& done, std::chrono::nanoseconds within) {
    const auto limit = _clock->now() + within;
    while (!done()) {
        // Reached by a runUntil() nested inside run(): stop() ends the inner wait too.
        if (_stopRequested) {
            return false;
        }
        if (turn()) {
            continue;
        }
        ManualClock::TimePoint deadline;
        if (!nextDeadline(deadline) || deadline > limit) {
            return done();
        }
        if (deadline > _clock->now()) {
            _clock->advance(deadline - _clock->now());
        }
    }
    return true;
}

void VirtualRunLoop::post(std::function<void()> block) {
    std::lock_guard<std::mutex> lock(_core->mutex);
    _core->blocks.push_back(std::move(block));
}

std::shared_ptr<macos::IDispatchTimer> VirtualRunLoop::createTimer(const macos::DispatchTimerSettings& settings,
                                                                    std::function<void()> handler) {
    auto state = std::make_shared<TimerState>();
    // A zero interval would never move the deadline, and advance() would loop forever.
    state->interval = std::max(settings.interval, std::chrono::nanoseconds(1));
    state->handler = std::move(handler);
    state->deadline = _clock->now() + state->interval;
    {
        std::lock_guard<std::mutex> lock(_core->mutex);
        _core->timers.push_back(state);
    }
    return std::make_shared<Timer>(std::move(state), _core);
}

// Only a pointer is handed over, so the loop must outlive this object.
ScopedApplicationRunLoop::ScopedApplicationRunLoop(macos::IRunLoop& loop) {
    macos::Application::shared().setRunLoop(&loop);
}

ScopedApplicationRunLoop::~ScopedApplicationRunLoop() {
    macos::Application::shared().setRunLoop(nullptr);
}

}  // namespace testsupport
