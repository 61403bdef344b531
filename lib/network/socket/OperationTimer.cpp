/*
 * One steady timer serves first as the operation's deadline and, once that has passed, as the beat
 * on which the expiry action repeats. Start and Stop both raise the generation, so a wait handler
 * already queued when the timer was cancelled finds a stale number and does nothing.
 */
#include "network/socket/OperationTimer.h"

namespace network {

namespace {
constexpr std::chrono::milliseconds kRepeat(10);
}  // namespace

OperationTimer::OperationTimer(boost::asio::io_context& context) : _timer(context) {}

void OperationTimer::Start(std::chrono::milliseconds timeout, std::shared_ptr<void> keepAlive,
                           std::function<void()> onExpired) {
    ++_generation;
    _expired = false;
    _timer.cancel();
    _timeout = timeout;
    _onExpired = std::move(onExpired);
    Progress();
    if (_timeout.count() > 0) {
        WaitForDeadline(std::move(keepAlive));
    }
}

void OperationTimer::Expire(std::shared_ptr<void> keepAlive) {
    if (!_onExpired || _expired) {
        return;
    }
    // Set before the action runs, so that a nested Expire returns at once.
    _expired = true;
    _onExpired();
    RepeatExpiry(std::move(keepAlive));
}

bool OperationTimer::Stop() {
    ++_generation;
    _timer.cancel();
    _onExpired = nullptr;
    const bool expired = _expired;
    _expired = false;
    return expired;
}

void OperationTimer::WaitForDeadline(std::shared_ptr<void> keepAlive) {
    _timer.expires_at(_lastProgress + _timeout);
    _timer.async_wait([this, keepAlive, generation = _generation](const boost::system::error_code& error) {
        if (error || generation != _generation) {
            return;
        }
        // Progress moves only the time stamp: with a 1000 ms time-out and progress at 600 ms, the
        // wait ends at 1000, finds the deadline at 1600 and waits again.
        if (std::chrono::steady_clock::now() < _lastProgress + _timeout) {
            WaitForDeadline(keepAlive);
            return;
        }
        Expire(keepAlive);
    });
}

void OperationTimer::RepeatExpiry(std::shared_ptr<void> keepAlive) {
    _timer.expires_after(kRepeat);
    _timer.async_wait([this, keepAlive, generation = _generation](const boost::system::error_code& error) {
        if (error || generation != _generation || !_onExpired) {
            return;
        }
        _onExpired();
        RepeatExpiry(keepAlive);
    });
}

}  // namespace network
