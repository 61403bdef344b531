/*
 * Holds the process-wide factory slots and the default behaviour of the role base. The service
 * factory must be installed before create() is called, as create() only forwards to it.
 */
#include "common/application/IApplication.h"

namespace common {

IApplication::CreateDelegate IApplication::createDelegate;
IApplication::ExtendedCreateDelegate IApplication::extendedCreateDelegate;

std::unique_ptr<IApplication> IApplication::create(const Arguments& arguments, ITaskScheduler& scheduler,
                                                   IParams& params, QtCorePlatform* platform,
                                                   std::shared_ptr<extension::EventLoopEnvironment>& environment,
                                                   std::shared_ptr<metrics::IMetricsCollector>& metricsCollector,
                                                   ISafeStore* safeStore,
                                                   std::unique_ptr<IConnectionController> connectionController) {
    // The environment and the metrics collector go on as references, so the factory can replace
    // the caller's pointers; ownership of the connection controller moves to the factory.
    return extendedCreateDelegate(arguments, scheduler, params, platform, environment, metricsCollector, safeStore,
                                  std::move(connectionController));
}

// The parameter store is kept by reference and must outlive the application.
Application::Application(const Arguments& arguments, IParams& params) : _arguments(arguments), _params(params) {}

void Application::onLocalSocketMessage(const std::string&) {}

void Application::quit() {}

// False unless a derived role has set the flag.
bool Application::uninstallNeeded() const {
    return _uninstallNeeded;
}

bool Application::cleanupNeeded() const {
    return _cleanupNeeded;
}

}  // namespace common
