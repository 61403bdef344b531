#pragma once

#include "network/environment/IEnvironment.h"

#include <chrono>
#include <functional>
#include <memory>

namespace extension {

class EventLoopAsyncService;

// The process's asynchronous network layer, created once by the process
// skeleton and polled on every tick of its main-thread scheduler, so every
// completion of the layer runs on the main thread. It owns the polled event
// loop, the network factory on it and an in-memory settings store; members
// go in reverse order (store, factory, service). Takes no locks: created,
// polled and destroyed on the main thread.
class EventLoopEnvironment final : public IEnvironment {
public:
    EventLoopEnvironment();
    ~EventLoopEnvironment() override;
    EventLoopEnvironment(const EventLoopEnvironment&) = delete;
    EventLoopEnvironment& operator=(const EventLoopEnvironment&) = delete;

    std::shared_ptr<network::INetworkFactory> GetNetworkFactory() override;
    ISettingsStore& GetPersistentStore() override;
    void ScheduleTask(std::chrono::steady_clock::time_point when, std::function<void()>&& fn) override;
    std::shared_ptr<network::AsyncService> GetJobService() override;
    // Runs every ready handler without waiting, while the service has an
    // event loop and no thread of its own. An exception of a handler
    // propagates; the handlers not yet run wait for the next poll.
    void PollEventLoop();

private:
    std::shared_ptr<EventLoopAsyncService> _service;
    std::shared_ptr<network::INetworkFactory> _factory;
    std::shared_ptr<ISettingsStore> _store;
};

}  // namespace extension
