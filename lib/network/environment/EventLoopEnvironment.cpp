#include "network/environment/EventLoopEnvironment.h"

#include "network/async/EventLoopAsyncService.h"

namespace extension {

EventLoopEnvironment::EventLoopEnvironment() : _service(std::make_shared<EventLoopAsyncService>()) {}

EventLoopEnvironment::~EventLoopEnvironment() = default;

void EventLoopEnvironment::ScheduleTask(std::chrono::steady_clock::time_point when, std::function<void()>&& fn) {
    _service->Schedule(when, std::move(fn));
}

std::shared_ptr<network::AsyncService> EventLoopEnvironment::GetJobService() const {
    return _service;
}

void EventLoopEnvironment::PollEventLoop() {
    if (_service->HasExecutor() && !_service->HasThread()) {
        _service->Poll();
    }
}

}  // namespace extension
