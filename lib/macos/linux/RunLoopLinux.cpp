#include "macos/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace macos {

namespace {

using Clock = std::chrono::steady_clock;

struct TimerState {
    std::chrono::nanoseconds interval;
    std::function<void()> handler;
    Clock::time_point deadline;
    std::atomic<bool> cancelled{false};
};

// A process may have no main loop running for most of its life (tests,
// registering runs), so the descriptors exist only while run() is inside the
// loop; nothing stays open between runs.
class Descriptors {
public:
    Descriptors() {
        _epoll = ::epoll_create1(EPOLL_CLOEXEC);
        _wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        _timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (_epoll < 0 || _wake < 0 || _timer < 0 || !watch(_wake) || !watch(_timer)) {
            // Without its loop the process can do nothing at all.
            std::fprintf(stderr, "run loop: cannot create its descriptors: %s\n", std::strerror(errno));
            std::abort();
        }
    }
    ~Descriptors() {
        ::close(_timer);
        ::close(_wake);
        ::close(_epoll);
    }
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;

    void wake() const {
        const std::uint64_t one = 1;
        // A full counter already means a pending wake-up.
        [[maybe_unused]] const ssize_t n = ::write(_wake, &one, sizeof(one));
    }

    // Waits until woken, until the deadline (when there is one) or not at all.
    void wait(bool immediate, const Clock::time_point* deadline) const {
        if (!immediate && deadline != nullptr) {
            const auto since = deadline->time_since_epoch();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
            itimerspec spec{};
            spec.it_value.tv_sec = static_cast<time_t>(std::max<std::int64_t>(seconds.count(), 0));
            spec.it_value.tv_nsec = static_cast<long>((since - seconds).count());
            if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) {
                spec.it_value.tv_nsec = 1;  // zero would disarm the timer
            }
            ::timerfd_settime(_timer, TFD_TIMER_ABSTIME, &spec, nullptr);
        }
        epoll_event events[2];
        int n = 0;
        do {
            n = ::epoll_wait(_epoll, events, 2, immediate ? 0 : -1);
        } while (n < 0 && errno == EINTR);
        std::uint64_t drained = 0;
        [[maybe_unused]] ssize_t ignored = ::read(_wake, &drained, sizeof(drained));
        ignored = ::read(_timer, &drained, sizeof(drained));
    }

private:
    bool watch(int fd) const {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    int _epoll = -1;
    int _wake = -1;
    int _timer = -1;
};

// What the loop and its timers share; timers keep it alive so that a timer
// handle that outlives its loop can still be cancelled safely.
struct LoopCore {
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    std::vector<std::shared_ptr<TimerState>> timers;
    bool running = false;
    bool stopRequested = false;
    std::thread::id loopThread;
    const Descriptors* descriptors = nullptr;

    void wakeLocked() const {
        if (descriptors != nullptr) {
            descriptors->wake();
        }
    }

    void forget(const std::shared_ptr<TimerState>& timer) {
        std::lock_guard<std::mutex> lock(mutex);
        timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
    }
};

class LinuxDispatchTimer final : public IDispatchTimer {
public:
    LinuxDispatchTimer(std::shared_ptr<TimerState> state, std::weak_ptr<LoopCore> core)
        : _state(std::move(state)), _core(std::move(core)) {}
    ~LinuxDispatchTimer() override { cancel(); }

    void cancel() override {
        // The loop checks the flag right before every call, so once it is set
        // on the loop's thread no further call can begin.
        if (_state->cancelled.exchange(true)) {
            return;
        }
        if (auto core = _core.lock()) {
            core->forget(_state);
        }
    }

    bool isCancelled() const override { return _state->cancelled.load(); }

private:
    std::shared_ptr<TimerState> _state;
    std::weak_ptr<LoopCore> _core;
};

class LinuxRunLoop final : public IRunLoop {
public:
    LinuxRunLoop() : _core(std::make_shared<LoopCore>()) {}

    // The handlers of timers still armed go with the loop: one may hold the
    // very handle that keeps its state (a repeating timer object), which
    // would otherwise never be freed.
    ~LinuxRunLoop() override {
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            for (const auto& timer : _core->timers) {
                timer->cancelled = true;
                handlers.push_back(std::move(timer->handler));
            }
            _core->timers.clear();
        }
    }

    void run() override {
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            if (_core->running) {
                return;
            }
        }
        Descriptors descriptors;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            _core->running = true;
            _core->stopRequested = false;
            _core->loopThread = std::this_thread::get_id();
            _core->descriptors = &descriptors;
        }
        while (serviceOnce(descriptors)) {
        }
        std::lock_guard<std::mutex> lock(_core->mutex);
        _core->running = false;
        _core->stopRequested = false;
        _core->loopThread = std::thread::id();
        _core->descriptors = nullptr;
    }

    void stop() override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (_core->running) {
            _core->stopRequested = true;
            _core->wakeLocked();
        }
    }

    bool isRunning() const override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        return _core->running;
    }

    bool isLoopThread() const override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        return _core->running && _core->loopThread == std::this_thread::get_id();
    }

    bool runUntil(const std::function<bool()>& done) override {
        const Descriptors* descriptors = nullptr;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            if (!_core->running || _core->loopThread != std::this_thread::get_id()) {
                return false;
            }
            descriptors = _core->descriptors;
        }
        while (!done()) {
            if (!serviceOnce(*descriptors, &done)) {
                return false;
            }
        }
        return true;
    }

    void post(std::function<void()> block) override {
        std::lock_guard<std::mutex> lock(_core->mutex);
        _core->blocks.push_back(std::move(block));
        _core->wakeLocked();
    }

    std::shared_ptr<IDispatchTimer> createTimer(const DispatchTimerSettings& settings,
                                                std::function<void()> handler) override {
        auto state = std::make_shared<TimerState>();
        // A zero interval would make the timer fire without end.
        state->interval = std::max(settings.interval, std::chrono::nanoseconds(1));
        state->handler = std::move(handler);
        state->deadline = Clock::now() + state->interval;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            _core->timers.push_back(state);
            _core->wakeLocked();
        }
        return std::make_shared<LinuxDispatchTimer>(std::move(state), _core);
    }

private:
    bool stopRequested() const {
        std::lock_guard<std::mutex> lock(_core->mutex);
        return _core->stopRequested;
    }

    // One pass: due timers, then the blocks that were queued when the pass
    // began (so a block that keeps posting cannot starve the timers), then a
    // wait. False once stop() was called. A nested run's pass ends as soon as
    // it is done, without waiting.
    bool serviceOnce(const Descriptors& descriptors, const std::function<bool()>* done = nullptr) {
        const auto finished = [done] { return done != nullptr && (*done)(); };
        for (const auto& timer : takeDueTimers()) {
            if (!timer->cancelled.load()) {
                timer->handler();
            }
            if (stopRequested()) {
                return false;
            }
            if (finished()) {
                return true;
            }
        }
        std::size_t queued = 0;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            queued = _core->blocks.size();
        }
        for (; queued > 0; --queued) {
            std::function<void()> block;
            {
                std::lock_guard<std::mutex> lock(_core->mutex);
                if (_core->blocks.empty()) {
                    break;
                }
                block = std::move(_core->blocks.front());
                _core->blocks.pop_front();
            }
            block();
            if (stopRequested()) {
                return false;
            }
            if (finished()) {
                return true;
            }
        }
        bool immediate = false;
        Clock::time_point next;
        bool hasTimer = false;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            if (_core->stopRequested) {
                return false;
            }
            immediate = !_core->blocks.empty();
            for (const auto& timer : _core->timers) {
                if (!hasTimer || timer->deadline < next) {
                    next = timer->deadline;
                    hasTimer = true;
                }
            }
        }
        descriptors.wait(immediate, hasTimer ? &next : nullptr);
        return true;
    }

    std::vector<std::shared_ptr<TimerState>> takeDueTimers() {
        std::vector<std::shared_ptr<TimerState>> due;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(_core->mutex);
        for (const auto& timer : _core->timers) {
            if (timer->deadline <= now) {
                // Firings missed while the loop was busy collapse into this one.
                const auto missed = (now - timer->deadline) / timer->interval;
                timer->deadline += timer->interval * (missed + 1);
                due.push_back(timer);
            }
        }
        return due;
    }

    std::shared_ptr<LoopCore> _core;
};

}  // namespace

IRunLoop& IRunLoop::main() {
    // Never destroyed: blocks and timers may still reach it while statics are
    // torn down at exit.
    static IRunLoop* const loop = new LinuxRunLoop();
    return *loop;
}

std::unique_ptr<IRunLoop> IRunLoop::create() {
    return std::make_unique<LinuxRunLoop>();
}

}  // namespace macos
