#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>

namespace macos {

class IDispatchTimer;

// A timer on the application run loop (NSTimer scheduled on the main run
// loop): its block runs one interval after scheduling and, when it repeats,
// every interval after that until it is invalidated; a run loop that falls
// behind fires it once for the firings it missed. The run loop keeps a
// scheduled timer alive, so a caller need not hold it; the user info rides
// along for the block. Main thread only.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer& timer)>;

    static std::shared_ptr<Timer> scheduledTimer(std::chrono::milliseconds interval, bool repeats, std::any userInfo,
                                                 Block block);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // For good: the block does not run again, also when called from it.
    void invalidate();
    bool isValid() const { return _dispatch != nullptr; }
    std::chrono::milliseconds timeInterval() const { return _interval; }
    const std::any& userInfo() const { return _userInfo; }

private:
    Timer(std::chrono::milliseconds interval, bool repeats, std::any userInfo, Block block);
    void fire();

    std::chrono::milliseconds _interval;
    bool _repeats;
    std::any _userInfo;
    Block _block;
    // Its handler holds this timer: the loop keeps both alive until the
    // timer is invalidated.
    std::shared_ptr<IDispatchTimer> _dispatch;
};

}  // namespace macos
