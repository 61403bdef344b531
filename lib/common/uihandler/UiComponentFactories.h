#pragma once

#include "common/scheduler/ISteadyClock.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace interprocess {
class IIpcController;
}  // namespace interprocess

namespace common {

class IParams;
class ILaunchCtl;
class ITaskScheduler;

namespace uihandler {

// How a user-interface application makes what reaches outside its process,
// so that tests put doubles in their place.
struct UiComponentFactories {
    using IpcControllerFactory = std::function<std::unique_ptr<interprocess::IIpcController>(
        const std::string& ownAddress, const std::string& queuePrefix, ITaskScheduler& scheduler)>;
    using LaunchControlFactory = std::function<std::unique_ptr<ILaunchCtl>(const std::string& uniqueId)>;
    // Takes the process's single-instance lock on the file; false when
    // another process holds it.
    using RunOnceGuard = std::function<bool(const boost::filesystem::path& lockFile)>;
    using CrashHandler = std::function<void(IParams& params, const std::string& name,
                                            const std::map<std::string, std::string>& files)>;

    // Every one the system's own, on the steady clock.
    static UiComponentFactories system();

    IpcControllerFactory ipcController;
    LaunchControlFactory launchControl;
    RunOnceGuard runOnceGuard;
    CrashHandler crashHandler;
    // What the service-lost rule measures with.
    std::shared_ptr<ISteadyClock> clock;
};

}  // namespace uihandler
}  // namespace common
