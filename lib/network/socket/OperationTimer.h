#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace network {

// Bounds one outstanding operation of a socket: when it makes no progress
// for the time-out, the expiry action runs (it cancels the operation), and
// the operation's completion learns from Stop() that it timed out. The
// socket's own options cannot do this: the system's receive and send
// time-outs do not act on asynchronous operations.
//
// A cancel can miss: a composed read or write whose step had already
// completed starts its next step afterwards, and a TLS read reads on after
// records that carry no data. So once expired, the action is repeated every
// few milliseconds until the operation's completion stops the timer.
class OperationTimer {
public:
    explicit OperationTimer(boost::asio::io_context& context);

    // Arms for a new operation, replacing any earlier one; no time limit when
    // the time-out is not positive. Pending waits hold keepAlive.
    void Start(std::chrono::milliseconds timeout, std::shared_ptr<void> keepAlive, std::function<void()> onExpired);
    // The operation moved on: the time-out counts from now.
    void Progress() { _lastProgress = std::chrono::steady_clock::now(); }
    // Ends the armed operation now, as if its time were up.
    void Expire(std::shared_ptr<void> keepAlive);
    // Disarms; true when the time-out had expired.
    bool Stop();
    bool IsArmed() const { return static_cast<bool>(_onExpired); }
    bool HasExpired() const { return _expired; }

private:
    void WaitForDeadline(std::shared_ptr<void> keepAlive);
    void RepeatExpiry(std::shared_ptr<void> keepAlive);

    boost::asio::steady_timer _timer;
    std::chrono::milliseconds _timeout{0};
    std::chrono::steady_clock::time_point _lastProgress;
    std::function<void()> _onExpired;
    unsigned long _generation = 0;
    bool _expired = false;
};

}  // namespace network
