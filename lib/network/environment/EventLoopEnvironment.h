#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace network {
class AsyncService;
}  // namespace network

namespace extension {

class EventLoopAsyncService;

// The process's asynchronous network layer, created once by the process
// skeleton and polled on every tick of its main-thread scheduler, so every
// completion of the layer runs on the main thread. It owns the polled event
// loop; the network factory and the settings store join it with the rest of
// the layer.
class EventLoopEnvironment {
public:
    EventLoopEnvironment();
    ~EventLoopEnvironment();
    EventLoopEnvironment(const EventLoopEnvironment&) = delete;
    EventLoopEnvironment& operator=(const EventLoopEnvironment&) = delete;

    // Runs fn once on the main thread, at the first poll at or after when.
    void ScheduleTask(std::chrono::steady_clock::time_point when, std::function<void()>&& fn);
    // The service on which callers run their own asynchronous jobs; the same
    // on every call.
    std::shared_ptr<network::AsyncService> GetJobService() const;
    // Runs every ready handler without waiting, while the service has an
    // event loop and no thread of its own.
    void PollEventLoop();

private:
    std::shared_ptr<EventLoopAsyncService> _service;
};

}  // namespace extension
