#pragma once

#include <memory>

namespace common {
class IApplicationMessageHandler;
class IParams;
class ISafeStore;
class ITaskQueue;
}  // namespace common

namespace quillon::service {

class ISessionController;

// The automatic log-in of a stored user. This platform has none: the
// controller holds nothing and does nothing.
class ILoginController {
public:
    // Every argument is ignored; the queue is released.
    static std::unique_ptr<ILoginController> create(ISessionController& sessionController,
                                                    common::ISafeStore* safeStore, common::IParams& params,
                                                    common::IApplicationMessageHandler& messageHandler,
                                                    std::unique_ptr<common::ITaskQueue> taskQueue);

    virtual ~ILoginController() = default;
};

class LoginController final : public ILoginController {};

}  // namespace quillon::service
