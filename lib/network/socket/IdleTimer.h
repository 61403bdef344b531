#pragma once

#include "network/socket/OperationTimer.h"

#include <boost/asio/io_context.hpp>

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
// The batch is one operation of an OperationTimer: once expired (or
// cancelled) the action repeats until the last transfer has ended.
class IdleTimer {
public:
    explicit IdleTimer(boost::asio::io_context& context);

    // A transfer begins. The first of a batch arms the timer with the
    // time-out (no limit when it is not positive); pending waits hold
    // keepAlive.
    void Begin(std::chrono::milliseconds timeout, std::shared_ptr<void> keepAlive, std::function<void()> onExpired);
    // Bytes moved: the time-out counts from now.
    void Progress() { _timer.Progress(); }
    // A transfer ended; true when the time-out ended it.
    bool End();
    // Ends every transfer in flight now, not as a time-out (a close).
    void CancelAll(std::shared_ptr<void> keepAlive);

private:
    OperationTimer _timer;
    std::size_t _inFlight = 0;
    // Ended by CancelAll, not by the time-out.
    bool _cancelling = false;
};

}  // namespace network
