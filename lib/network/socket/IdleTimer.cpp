/*
 * Counts the transfers in flight so that one OperationTimer bounds them all: the first Begin arms
 * it and the last End stops it.
 */
#include "network/socket/IdleTimer.h"

namespace network {

IdleTimer::IdleTimer(boost::asio::io_context& context) : _timer(context) {}

void IdleTimer::Begin(std::chrono::milliseconds timeout, std::shared_ptr<void> keepAlive,
                      std::function<void()> onExpired) {
    if (_inFlight++ != 0) {
        // One of a batch already bounded, or being ended: a transfer begun
        // now shares its fate.
        return;
    }
    _cancelling = false;
    _timer.Start(timeout, std::move(keepAlive), std::move(onExpired));
}

bool IdleTimer::End() {
    if (_inFlight == 0) {
        return false;
    }
    // Read before Stop clears the flag: of two timed-out transfers, both End calls return true.
    const bool expired = _timer.HasExpired() && !_cancelling;
    if (--_inFlight == 0) {
        _timer.Stop();
        _cancelling = false;
    }
    return expired;
}

void IdleTimer::CancelAll(std::shared_ptr<void> keepAlive) {
    if (_inFlight == 0 || !_timer.IsArmed() || _cancelling || _timer.HasExpired()) {
        return;
    }
    // Set before Expire, which runs the action at once.
    _cancelling = true;
    _timer.Expire(std::move(keepAlive));
}

}  // namespace network
