#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace loggerprocess {

// A timer of the main thread's event loop. The process uses Qt's timers;
// tests fire a manual one.
class ITimer {
public:
    enum class Mode { Repeating, SingleShot };

    // A QTimer on the calling thread, whose event loop must run.
    static std::unique_ptr<ITimer> create();

    virtual ~ITimer();

    // (Re)starts the timer: `timeout` runs after each interval, or once.
    virtual void start(std::chrono::milliseconds interval, Mode mode, std::function<void()> timeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

}  // namespace loggerprocess
