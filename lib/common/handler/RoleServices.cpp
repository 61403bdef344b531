/*
 * Thin forwarding layer between the process skeleton and the network, Qt and in-house runtime
 * subsystems. The functions that take a platform, environment or process pointer mostly accept
 * null and then do nothing or return null, so a role can call them without its own checks. The
 * only state kept here is the in-house log bridge, which is filled by the logger initialisation
 * and emptied by the clean-up.
 */
#include "common/handler/RoleServices.h"

#include "common/handler/QueryHttpExchanges.h"
#include "inputlib/ZQXRuntime.h"
#include "network/environment/EventLoopEnvironment.h"
#include "qtplatform/LocalSocketMessageEngine.h"
#include "qtplatform/QtCorePlatform.h"
#include "rc/log/LogWrapper.h"

namespace common::handler {

namespace {
// The bridge of the in-house log, from the runtime's start to its end.
std::unique_ptr<rc::LogWrapper>& inHouseLogBridge() {
    // Constructed on first use and null until the logger is initialised. Callers get a reference
    // to the pointer itself, so they can replace or reset the bridge.
    static std::unique_ptr<rc::LogWrapper> bridge;
    return bridge;
}
}  // namespace

std::shared_ptr<extension::EventLoopEnvironment> createNetworkEnvironment() {
    return std::make_shared<extension::EventLoopEnvironment>();
}

void pollNetworkEventLoop(extension::EventLoopEnvironment* environment) {
    if (environment != nullptr) {
        environment->PollEventLoop();
    }
}

std::shared_ptr<QtCorePlatform> createQtCorePlatform(const std::shared_ptr<ITaskScheduler>& scheduler,
                                                     credentialstorage::ICredentialStorage& credentials,
                                                     const std::string& programPath, const std::string& language) {
    // The leading :: selects the global function. Without it the name would resolve to this
    // wrapper, which would call itself without end.
    return ::createQtCorePlatform(scheduler, credentials, programPath, language);
}

LocalSocketEngineFactory localSocketEngines(QtCorePlatform* platform) {
    // Null is not handled here, unlike in the functions below; it goes on to factoryOver as it is.
    return LocalSocketMessageEngine::factoryOver(platform);
}

void setMetricsCollector(QtCorePlatform* platform, const std::shared_ptr<metrics::IMetricsCollector>& collector) {
    if (platform != nullptr) {
        platform->setMetricsCollector(collector);
    }
}

std::unique_ptr<IHttpExchangeFactory> createHttpExchangeFactory(QtCorePlatform* platform) {
    if (platform == nullptr) {
        return nullptr;
    }
    // The exchanges take the adapter by reference, so the null check has to come before this
    // dereference.
    return std::make_unique<QueryHttpExchanges>(*platform);
}

std::shared_ptr<IProcess> startDetachedProcess(QtCorePlatform* platform, const std::wstring& program,
                                               const std::vector<std::wstring>& arguments) {
    if (platform == nullptr) {
        return nullptr;
    }
    // An empty working directory: the program is looked for, and runs, in
    // the folder of the running executable.
    std::shared_ptr<IProcess> process =
        platform->createProcessController(IProcess::ProcessType::Detached, program, std::wstring(), arguments);
    process->startProcess(true);
    return process;
}

void terminateProcess(IProcess* process) {
    if (process != nullptr) {
        process->terminateProcess();
    }
}

bool initInHouseRuntime() {
    return ZQXInit(L"Solvane Remote Support", L"Solvane", L"Solvane", 1, 0, 0, 0, false);
}

bool initInHouseRuntimeLogger(ILogger::Level level) {
    // The bridge is stored before init() runs, so it stays in place even when init() returns
    // false, until the clean-up or another call. A repeated call builds the new bridge first and
    // then destroys the old one.
    inHouseLogBridge() = std::make_unique<rc::LogWrapper>();
    return inHouseLogBridge()->init(level);
}

// Also works when the logger was never initialised, since resetting an empty pointer does nothing.
void cleanupInHouseRuntime() {
    // The in-house logger and its writer go before the runtime under them.
    inHouseLogBridge().reset();
    ZQXCleanup();
}

}  // namespace common::handler
