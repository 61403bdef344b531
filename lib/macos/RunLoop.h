#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace macos {

// A timer source on a run loop's main queue. Its handler runs on the thread
// that runs the loop, first one interval after creation and then every
// interval; a loop that falls behind calls it once for all the firings it
// missed, as a dispatch timer does. Cancelling is for good: no handler call
// starts after cancel() returns, and a cancelled timer never fires again.
// Dropping the last reference cancels it too.
class IDispatchTimer {
public:
    virtual ~IDispatchTimer() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

struct DispatchTimerSettings {
    std::chrono::nanoseconds interval;
    // How late the system may deliver a firing. This loop fires at the
    // deadline, so any leeway is met; callers state it for the platform's sake.
    std::chrono::nanoseconds leeway;
    // The dispatch API's strict flag: the leeway must not be stretched to save
    // power. Always honoured here, since the loop never stretches it.
    bool strict;
};

// The application run loop of a process together with its main dispatch
// queue: blocks posted from any thread run one at a time, in the order in
// which they were posted, on the thread that runs the loop. Blocks posted
// while the loop does not run wait for the next run.
class IRunLoop {
public:
    // The loop of the process's main thread (the shared application's).
    static IRunLoop& main();
    // A loop of its own, for a thread other than the main one.
    static std::unique_ptr<IRunLoop> create();

    virtual ~IRunLoop() = default;

    // Services the queue and the timers on the calling thread until stop().
    // Does nothing when the loop is already running.
    virtual void run() = 0;
    // Ends the run in progress at once, from any thread: run() returns as soon
    // as the block or timer handler that is executing (if any) has returned.
    // Does nothing when the loop is not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // True on the thread inside run().
    virtual bool isLoopThread() const = 0;

    // A nested run, as a modal session makes one: from inside a block or a
    // timer handler of this loop, services the queue and the timers until
    // done() holds (checked after every block and firing). False at once off
    // the loop's thread, and when stop() ends the run meanwhile (the outer
    // run then ends too).
    virtual bool runUntil(const std::function<bool()>& done) = 0;

    // Queues a block; it runs after every block posted before it.
    virtual void post(std::function<void()> block) = 0;

    // A timer on this loop's queue, armed at once.
    virtual std::shared_ptr<IDispatchTimer> createTimer(const DispatchTimerSettings& settings,
                                                        std::function<void()> handler) = 0;
};

}  // namespace macos
