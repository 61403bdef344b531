#pragma once

#include "network/async/AsyncService.h"

#include <functional>
#include <memory>
#include <utility>

namespace network {

namespace detail {

template <typename Result, typename... Args>
class CompletionHandler;

// A callback that a platform worker calls back, holding the network service
// and one unit of work on its event loop for as long as it lives, so the
// loop and what runs on it stay while the work is pending. Invoking it calls
// the callback on the calling thread. Made and copied by the owner of the
// operation; released on whichever thread last held it.
template <typename... Args>
class CompletionHandler<void, Args...> {
public:
    CompletionHandler(std::shared_ptr<AsyncService> service, std::function<void(Args...)>&& callback)
        : _callback(std::move(callback)), _service(std::move(service)), _work(holdWork(_service)) {}
    // A copy holds a unit of work of its own.
    CompletionHandler(const CompletionHandler& other)
        : _callback(other._callback), _service(other._service), _work(holdWork(_service)) {}
    CompletionHandler(CompletionHandler&&) noexcept = default;
    CompletionHandler& operator=(const CompletionHandler&) = delete;
    CompletionHandler& operator=(CompletionHandler&&) = delete;
    ~CompletionHandler() {
        // The work goes first, then the service, then the callback.
        _work.reset();
        _service.reset();
    }

    void operator()(Args... args) const {
        if (_callback) {
            _callback(std::forward<Args>(args)...);
        }
    }

private:
    static std::shared_ptr<void> holdWork(const std::shared_ptr<AsyncService>& service) {
        return service ? service->HoldWork() : nullptr;
    }

    std::function<void(Args...)> _callback;
    std::shared_ptr<AsyncService> _service;
    std::shared_ptr<void> _work;
};

}  // namespace detail

template <typename... Args>
detail::CompletionHandler<void, Args...> CreateReadyHandler(std::shared_ptr<AsyncService> service,
                                                            std::function<void(Args...)>&& callback) {
    return detail::CompletionHandler<void, Args...>(std::move(service), std::move(callback));
}

}  // namespace network
