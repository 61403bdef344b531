#pragma once

#include <memory>

namespace common {
class ILogger;
class IParams;
class ITaskQueue;
}  // namespace common

namespace quillon::unattended {

class IAppletCache;
class IUserInterfaceController;

// Unpacks, checks and launches a downloaded applet, and fetches a session's
// parameters into the daemon's working folder.
class IAppletController {
public:
    static std::unique_ptr<IAppletController> create(std::unique_ptr<common::ITaskQueue> queue,
                                                     std::unique_ptr<IAppletCache> cache,
                                                     std::shared_ptr<IUserInterfaceController> userInterface,
                                                     common::IParams& params, std::unique_ptr<common::ILogger> logger);

    virtual ~IAppletController() = default;
};

}  // namespace quillon::unattended
