#include "network/socket/IdleTimer.h"

namespace network {

namespace {
constexpr std::chrono::milliseconds kRepeat(10);
}  // namespace

IdleTimer::IdleTimer(boost::asio::io_context& context) : _timer(context) {}

void IdleTimer::Begin(std::chrono::milliseconds timeout, std::shared_ptr<void> keepAlive,
                      std::function<void()> onExpired) {
    if (_inFlight++ != 0) {
        // One of a batch already bounded, or being ended: a transfer begun
        // now shares its fate.
        return;
    }
    ++_generation;
    _timer.cancel();
    _expired = false;
    _cancelling = false;
    _timeout = timeout;
    _onExpired = std::move(onExpired);
    Progress();
    if (_timeout.count() > 0) {
        WaitForDeadline(std::move(keepAlive));
    }
}

bool IdleTimer::End() {
    if (_inFlight == 0) {
        return false;
    }
    const bool expired = _expired;
    if (--_inFlight == 0) {
        ++_generation;
        _timer.cancel();
        _onExpired = nullptr;
        _expired = false;
        _cancelling = false;
    }
    return expired;
}

void IdleTimer::CancelAll(std::shared_ptr<void> keepAlive) {
    if (_inFlight == 0 || !_onExpired || _cancelling || _expired) {
        return;
    }
    _cancelling = true;
    ++_generation;
    _timer.cancel();
    _onExpired();
    RepeatCancel(std::move(keepAlive));
}

void IdleTimer::WaitForDeadline(std::shared_ptr<void> keepAlive) {
    _timer.expires_at(_lastProgress + _timeout);
    _timer.async_wait([this, keepAlive, generation = _generation](const boost::system::error_code& error) {
        if (error || generation != _generation) {
            return;
        }
        if (std::chrono::steady_clock::now() < _lastProgress + _timeout) {
            WaitForDeadline(keepAlive);
            return;
        }
        _expired = true;
        _onExpired();
        RepeatCancel(keepAlive);
    });
}

void IdleTimer::RepeatCancel(std::shared_ptr<void> keepAlive) {
    _timer.expires_after(kRepeat);
    _timer.async_wait([this, keepAlive, generation = _generation](const boost::system::error_code& error) {
        if (error || generation != _generation || !_onExpired) {
            return;
        }
        _onExpired();
        RepeatCancel(keepAlive);
    });
}

}  // namespace network
