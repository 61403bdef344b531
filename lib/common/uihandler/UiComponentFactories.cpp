/*
 * Fills the factory struct with the real implementations. Four members are lambdas, so nothing is
 * made or installed until a caller invokes one. The clock alone is fetched at once, and copies of
 * the struct share it.
 */
#include "common/uihandler/UiComponentFactories.h"

#include "common/crash/CrashHandler.h"
#include "common/helper/HelperClient.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/logging/ILogger.h"
#include "interprocess/IIpcController.h"

namespace common::uihandler {

UiComponentFactories UiComponentFactories::system() {
    UiComponentFactories factories;
    // The scheduler comes in by reference with each call, and each controller is handed a logger
    // created for that call.
    factories.ipcController = [](const std::string& ownAddress, const std::string& queuePrefix,
                                 ITaskScheduler& scheduler) {
        return interprocess::IIpcController::create(ownAddress, queuePrefix, scheduler,
                                                    ILogger::create("IpcController"));
    };
    factories.launchControl = [](const std::string& uniqueId) { return ILaunchCtl::Create(uniqueId); };
    factories.runOnceGuard = [](const boost::filesystem::path& lockFile) {
        return helper::HelperClient::createRunOnceGuard(lockFile);
    };
    factories.crashHandler = [](IParams& params, const std::string& name,
                                const std::map<std::string, std::string>& files) {
        setupCrashHandler(params, name, files);
    };
    // The one member that is an object and not a function, so it has to be set before the struct
    // is returned.
    factories.clock = ISteadyClock::system();
    return factories;
}

}  // namespace common::uihandler
