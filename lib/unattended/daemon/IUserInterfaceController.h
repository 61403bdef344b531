#pragma once

#include "common/helper/ApplicationType.h"

#include <memory>
#include <string>

namespace common {
class ILogger;
class IParams;
class ISafeStore;
class ITaskQueue;
}  // namespace common

namespace interprocess {
class IIpcController;
}  // namespace interprocess

namespace quillon::unattended {

// The daemon's one way to talk to its per-user UI agent, shared by the
// components that send to it.
class IUserInterfaceController {
public:
    // The daemon side of the agent over the IPC controller, keeping the
    // agent's autologon credentials in the secure store. The parameters, the
    // store and the controller outlive it.
    static std::shared_ptr<IUserInterfaceController> create(common::IParams& params, common::ISafeStore& safeStore,
                                                            interprocess::IIpcController& ipcController,
                                                            std::unique_ptr<common::ITaskQueue> taskQueue,
                                                            std::unique_ptr<common::ILogger> logger);

    virtual ~IUserInterfaceController() = default;

    // Hands the IPC message text to the agent, kept until it is connected;
    // false for an empty text.
    virtual bool sendIpcMessageToUi(const std::string& message) = 0;
    // Waits until the agent has received the text or the IPC layer gives up;
    // false when the agent is not connected.
    virtual bool sendSyncIpcMessageToUi(const std::string& message) = 0;
    // The agent's role: UnattendedUi, or CustomerAttendedAppUi for a daemon
    // in offline mode. Only messages from it are the agent's.
    virtual helper::ApplicationType uiRole() const = 0;
};

}  // namespace quillon::unattended
