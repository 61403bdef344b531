/*
 * Implements the timer interface over QTimer, whose timeouts come from the event loop of the
 * thread it lives in. One connection made at construction serves every start, and a start only
 * swaps the function it calls.
 */
#include "loggerprocess/ITimer.h"

#include <QTimer>

namespace loggerprocess {

namespace {

class QtTimer final : public ITimer {
public:
    QtTimer() {
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            // A copy: the timeout may start the timer again with another.
            const std::function<void()> timeout = _timeout;
            if (timeout) {
                timeout();
            }
        });
    }

    // Starting a running timer replaces its function and begins the interval anew.
    void start(std::chrono::milliseconds interval, Mode mode, std::function<void()> timeout) override {
        _timeout = std::move(timeout);
        _timer.setSingleShot(mode == Mode::SingleShot);
        _timer.start(interval);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
    std::function<void()> _timeout;
};

}  // namespace

ITimer::~ITimer() = default;

std::unique_ptr<ITimer> ITimer::create() {
    return std::make_unique<QtTimer>();
}

}  // namespace loggerprocess
