#include "network/async/AsyncService.h"

#include "common/core/ThreadName.h"
#include "network/async/AsyncExecutor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include <stdexcept>

namespace network {

AsyncService::AsyncService(StartupStrategy strategy, char const* name, std::function<void()> onTerminated)
    : _name(name != nullptr ? name : "") {
    Initialize(std::move(onTerminated));
    if (strategy == StartImmediately) {
        Start();
    }
}

AsyncService::~AsyncService() {
    Terminate();
}

void AsyncService::Initialize(std::function<void()> onTerminated) {
    if (!_executor) {
        _executor = std::make_shared<detail::AsyncExecutor>(std::move(onTerminated));
    }
}

void AsyncService::Start() {
    if (_executor && !_thread.joinable()) {
        _thread = std::thread(&AsyncService::Run, this);
    }
}

void AsyncService::Run(AsyncService* service) {
    const std::string name = service->_name;
    core::SetThreadName(name);
    // Our own reference: a Terminate from a handler on this thread drops the
    // service's, and the loop must outlive the handler that called it.
    std::shared_ptr<detail::AsyncExecutor> executor = service->_executor;
    if (executor) {
        executor->RunIndefinitely();
    }
}

void AsyncService::Terminate() {
    if (!_executor) {
        return;
    }
    _executor->Stop();
    if (_thread.joinable()) {
        if (_thread.get_id() == std::this_thread::get_id()) {
            _thread.detach();
        } else {
            _thread.join();
        }
    }
    _executor.reset();
}

void AsyncService::Poll() {
    // A handler may terminate the service while it polls; the loop stays
    // alive until the poll has returned.
    std::shared_ptr<detail::AsyncExecutor> executor = _executor;
    if (executor) {
        executor->Poll();
    }
}

boost::asio::io_context& AsyncService::GetImplementation() {
    if (!_executor) {
        throw std::logic_error("the network event loop has been terminated");
    }
    return _executor->Context();
}

void AsyncService::Schedule(std::chrono::steady_clock::time_point when, std::function<void()>&& fn) {
    if (!_executor) {
        return;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(_executor->Context(), when);
    // The handler alone holds the timer, so nothing can cancel the wait: fn
    // runs whatever the wait reports.
    timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code&) { fn(); });
}

}  // namespace network

namespace network {

namespace {

struct HeldWork {
    explicit HeldWork(std::shared_ptr<detail::AsyncExecutor> executor)
        : executor(std::move(executor)), work(boost::asio::make_work_guard(this->executor->Context())) {}

    // Declared first, so the loop outlives the work guard on it.
    std::shared_ptr<detail::AsyncExecutor> executor;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
};

}  // namespace

std::shared_ptr<void> AsyncService::HoldWork() {
    if (!_executor) {
        return nullptr;
    }
    return std::make_shared<HeldWork>(_executor);
}

}  // namespace network
