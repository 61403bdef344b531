/*
 * Starts the attended service: it asks for root, installs the factory for the service's
 * application object and hands control to the shared role runner, whose result becomes this
 * function's own.
 */
#include "service/AttendedMacMain.h"

#include "service/application/ServiceApplication.h"

#include "common/connection/IConnectionController.h"
#include "common/handler/ServiceRoleMain.h"

#include <unistd.h>

// A failed setuid does not stop the start; the service then goes on as the current user.
int AttendedMacMain(int argc, char** argv) {
    // The attended service acts for whoever is at the machine; it runs as
    // root when it can.
    [[maybe_unused]] const int ignored = ::setuid(0);
    // This hook is static, and it is set before the runner starts so that it is in place when the
    // application is created.
    common::IApplication::extendedCreateDelegate =
        [](const common::IApplication::Arguments& arguments, common::ITaskScheduler& scheduler,
           common::IParams& params, QtCorePlatform* platform,
           std::shared_ptr<extension::EventLoopEnvironment>& environment,
           std::shared_ptr<common::metrics::IMetricsCollector>& metricsCollector, common::ISafeStore* safeStore,
           std::unique_ptr<common::IConnectionController> connectionController)
        -> std::unique_ptr<common::IApplication> {
        // The connection controller has a single owner, so it is moved into the application.
        return std::make_unique<quillon::service::ServiceApplication>(arguments, scheduler, params, platform,
                                                                      environment, metricsCollector, safeStore,
                                                                      std::move(connectionController));
    };
    return common::handler::runServiceRole(argc, argv, helper::ApplicationType::Attended);
}
