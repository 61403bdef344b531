#include "macos/appkit/Timer.h"

#include "macos/RunLoop.h"
#include "macos/appkit/Application.h"

namespace macos {

namespace {
// NSTimer's default tolerance is none; the loop fires at the deadline.
constexpr std::chrono::milliseconds kLeeway{0};
}  // namespace

std::shared_ptr<Timer> Timer::scheduledTimer(std::chrono::milliseconds interval, bool repeats, std::any userInfo,
                                             Block block) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(userInfo), std::move(block)));
    DispatchTimerSettings settings;
    // NSTimer takes an interval of at most zero as 0.1 ms.
    settings.interval = interval.count() > 0 ? std::chrono::nanoseconds(interval) : std::chrono::microseconds(100);
    settings.leeway = kLeeway;
    settings.strict = false;
    timer->_dispatch = Application::shared().runLoop().createTimer(settings, [timer] { timer->fire(); });
    return timer;
}

Timer::Timer(std::chrono::milliseconds interval, bool repeats, std::any userInfo, Block block)
    : _interval(interval), _repeats(repeats), _userInfo(std::move(userInfo)), _block(std::move(block)) {}

Timer::~Timer() = default;

void Timer::invalidate() {
    if (!_dispatch) {
        return;
    }
    // The loop holds the handler (and so this timer) only through the
    // dispatch timer; letting it go ends both once the firing in progress,
    // if any, has returned.
    const std::shared_ptr<IDispatchTimer> dispatch = std::move(_dispatch);
    dispatch->cancel();
}

void Timer::fire() {
    if (!_dispatch) {
        return;
    }
    const std::shared_ptr<Timer> self = shared_from_this();
    if (!_repeats) {
        invalidate();
    }
    if (_block) {
        const Block block = _block;
        block(*this);
    }
}

}  // namespace macos
