#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <functional>
#include <optional>

namespace network::detail {

// Runs a callback when it goes. As the base of the executor it is destroyed
// last, so the callback sees every member of the executor already gone.
class TerminationCallback {
public:
    explicit TerminationCallback(std::function<void()> onTerminated);
    ~TerminationCallback();
    TerminationCallback(const TerminationCallback&) = delete;
    TerminationCallback& operator=(const TerminationCallback&) = delete;

private:
    std::function<void()> _onTerminated;
};

// One event loop and the work guard that keeps it from running out of work,
// so it is never stopped by a poll and never needs a restart. Destroying the
// executor destroys every queued handler, timer wait and socket operation
// without running them, then runs the termination callback.
class AsyncExecutor : public TerminationCallback {
public:
    explicit AsyncExecutor(std::function<void()> onTerminated);
    ~AsyncExecutor();

    // Runs handlers until Stop(); the count of handlers run.
    std::size_t RunIndefinitely();
    // Runs every handler that is ready, without waiting; the count run.
    std::size_t Poll();
    // Releases the guard and stops the loop: a blocked RunIndefinitely
    // returns, later polls run nothing.
    void Stop();

    boost::asio::io_context& Context() { return _context; }

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    boost::asio::io_context _context;
    std::optional<WorkGuard> _workGuard;
};

}  // namespace network::detail
