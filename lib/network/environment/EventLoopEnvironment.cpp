/*
 * Builds the network layer around one event loop service, which the factory, scheduled tasks and
 * callers' own jobs all share, and which PollEventLoop drives from the caller's thread.
 */
#include "network/environment/EventLoopEnvironment.h"

#include "network/async/EventLoopAsyncService.h"
#include "network/environment/NonPersistentStore.h"
#include "network/factory/AsyncNetworkFactory.h"

namespace extension {

// Members are initialised in declaration order, so _service already exists when the factory is
// given it.
EventLoopEnvironment::EventLoopEnvironment()
    : _service(std::make_shared<EventLoopAsyncService>()),
      _factory(std::make_shared<network::AsyncNetworkFactory>(_service)),
      _store(std::make_shared<NonPersistentStore>()) {}

EventLoopEnvironment::~EventLoopEnvironment() = default;

std::shared_ptr<network::INetworkFactory> EventLoopEnvironment::GetNetworkFactory() {
    return _factory;
}

ISettingsStore& EventLoopEnvironment::GetPersistentStore() {
    return *_store;
}

void EventLoopEnvironment::ScheduleTask(std::chrono::steady_clock::time_point when, std::function<void()>&& fn) {
    _service->Schedule(when, std::move(fn));
}

std::shared_ptr<network::AsyncService> EventLoopEnvironment::GetJobService() {
    return _service;
}

void EventLoopEnvironment::PollEventLoop() {
    // A service with a thread of its own is left alone: polling it here would let handlers run on
    // the caller's thread too.
    if (_service->HasExecutor() && !_service->HasThread()) {
        _service->Poll();
    }
}

}  // namespace extension
