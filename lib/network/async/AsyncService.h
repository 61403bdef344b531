#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace network {

namespace detail {
class AsyncExecutor;
}  // namespace detail

// The one event loop of the asynchronous network layer: every socket,
// resolver and timer lives on it. Either a thread of the service's own runs
// it, or its owner polls it (the process skeleton, once per scheduler tick,
// so every completion runs on the main thread).
class AsyncService {
public:
    enum StartupStrategy {
        // The constructor starts the service's thread.
        StartImmediately = 0,
        // No thread: the owner calls Start later, or polls.
        StartManually = 1,
    };

    // Any strategy other than StartImmediately behaves as StartManually.
    AsyncService(StartupStrategy strategy, char const* name, std::function<void()> onTerminated);
    // Terminates the service first.
    virtual ~AsyncService();
    AsyncService(const AsyncService&) = delete;
    AsyncService& operator=(const AsyncService&) = delete;

    // A fresh event loop with this termination callback, unless the service
    // has one; then the callback is dropped.
    void Initialize(std::function<void()> onTerminated);
    // Starts the service's thread, unless there is no event loop or a thread
    // was started already.
    void Start();
    // The thread body: runs the event loop until it is stopped.
    static void Run(AsyncService* service);
    // Stops the event loop, joins the service's thread (detaches it when
    // called on it) and discards the loop: handlers still queued are
    // destroyed unrun, then the termination callback runs.
    void Terminate();

    // Whether an event loop exists (between Initialize and Terminate).
    bool HasExecutor() const { return _executor != nullptr; }
    // Whether the service's own thread was started and not yet joined.
    bool HasThread() const { return _thread.joinable(); }
    // Runs every handler that is ready, without waiting; nothing without an
    // event loop.
    void Poll();

    // The event loop every object of the layer is created on. Throws
    // std::logic_error after Terminate.
    boost::asio::io_context& GetImplementation();
    // Runs fn once on the event loop when the steady clock reaches when (at
    // the next run or poll for a time already past). It cannot be cancelled;
    // after Terminate it never runs and fn is released with the loop. Without
    // an event loop fn is dropped at once.
    void Schedule(std::chrono::steady_clock::time_point when, std::function<void()>&& fn);
    // One unit of outstanding work on the event loop, which also keeps the
    // loop in existence, Terminate or not, until the last copy goes (from
    // any thread). Empty without an event loop.
    std::shared_ptr<void> HoldWork();

private:
    std::thread _thread;
    std::shared_ptr<detail::AsyncExecutor> _executor;
    std::string _name;
};

}  // namespace network
