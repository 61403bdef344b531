#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace network {

// Bounds the transfers of one connection together: only when none of the
// reads and writes in flight has moved a byte, in either direction, for the
// time-out is the connection taken for dead, and then every one of them is
// ended (the expiry action cancels them) and learns from End() that the
// time-out ended it. While bytes move either way nothing ends, however long
// one transfer waits: a read for an answer during a long upload, a write
// stalled while the peer keeps sending. With nothing in flight nothing
// counts; the connection's own keep-alive is its owner's affair.
//
// A cancel can miss: a composed read or write whose step had already
// completed starts its next step afterwards, and a TLS read reads on after
// records that carry no data. So once expired (or cancelled), the action is
// repeated every few milliseconds until the last transfer has ended.
class IdleTimer {
public:
    explicit IdleTimer(boost::asio::io_context& context);

    // A transfer begins. The first of a batch arms the timer with the
    // time-out (no limit when it is not positive); pending waits hold
    // keepAlive.
    void Begin(std::chrono::milliseconds timeout, std::shared_ptr<void> keepAlive, std::function<void()> onExpired);
    // Bytes moved: the time-out counts from now.
    void Progress() { _lastProgress = std::chrono::steady_clock::now(); }
    // A transfer ended; true when the time-out ended it.
    bool End();
    // Ends every transfer in flight now, not as a time-out (a close).
    void CancelAll(std::shared_ptr<void> keepAlive);

private:
    void WaitForDeadline(std::shared_ptr<void> keepAlive);
    void RepeatCancel(std::shared_ptr<void> keepAlive);

    boost::asio::steady_timer _timer;
    std::chrono::milliseconds _timeout{0};
    std::chrono::steady_clock::time_point _lastProgress;
    std::function<void()> _onExpired;
    std::size_t _inFlight = 0;
    unsigned long _generation = 0;
    bool _expired = false;
    bool _cancelling = false;
};

}  // namespace network
