/*
 * Supplies the factory for a platform without automatic log-in: it gives back a controller with no
 * behaviour, so the caller still holds a valid object instead of null.
 */
#include "service/login/ILoginController.h"

#include "common/scheduler/ITaskQueue.h"

namespace quillon::service {

std::unique_ptr<ILoginController> ILoginController::create(ISessionController& /*sessionController*/,
                                                           common::ISafeStore* /*safeStore*/,
                                                           common::IParams& /*params*/,
                                                           common::IApplicationMessageHandler& /*messageHandler*/,
                                                           std::unique_ptr<common::ITaskQueue> taskQueue) {
    // Ends the queue's life before the controller is made.
    taskQueue.reset();
    return std::make_unique<LoginController>();
}

}  // namespace quillon::service
