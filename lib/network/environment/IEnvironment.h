#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace network {
class AsyncService;
class INetworkFactory;
}  // namespace network

namespace extension {

class ISettingsStore;

// What the network layer offers the rest of a process: its factory, its
// settings store, functions run on its event loop, and that loop's service.
class IEnvironment {
public:
    virtual ~IEnvironment() = default;

    virtual std::shared_ptr<network::INetworkFactory> GetNetworkFactory() = 0;
    // Owned by the environment.
    virtual ISettingsStore& GetPersistentStore() = 0;
    // Runs fn once on the event loop, at the first poll at or after when.
    virtual void ScheduleTask(std::chrono::steady_clock::time_point when, std::function<void()>&& fn) = 0;
    // The service on which callers run their own asynchronous jobs; the same
    // on every call.
    virtual std::shared_ptr<network::AsyncService> GetJobService() = 0;
};

}  // namespace extension
