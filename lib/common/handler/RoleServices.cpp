#include "common/handler/RoleServices.h"

#include "network/environment/EventLoopEnvironment.h"

namespace common::handler {

std::shared_ptr<extension::EventLoopEnvironment> createNetworkEnvironment() {
    return std::make_shared<extension::EventLoopEnvironment>();
}

void pollNetworkEventLoop(extension::EventLoopEnvironment* environment) {
    if (environment != nullptr) {
        environment->PollEventLoop();
    }
}

std::shared_ptr<QtCorePlatform> createQtCorePlatform(const std::shared_ptr<ITaskScheduler>&,
                                                     credentialstorage::ICredentialStorage&, const std::string&,
                                                     const std::string&) {
    return nullptr;
}

IQtSocketPlugin* socketPlugin(QtCorePlatform*) {
    return nullptr;
}

std::shared_ptr<IProcess> startDetachedProcess(QtCorePlatform*, const std::wstring&,
                                               const std::vector<std::wstring>&) {
    return nullptr;
}

void terminateProcess(IProcess*) {}

bool initInHouseRuntime() {
    return true;
}

bool initInHouseRuntimeLogger(ILogger::Level) {
    return true;
}

void cleanupInHouseRuntime() {}

}  // namespace common::handler
