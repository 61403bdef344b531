#pragma once

#include "common/helper/Stoppable.h"

#include <memory>
#include <string>

namespace common {
class ILogger;
class IRebootParams;
}  // namespace common

namespace interprocess {
class IIpcController;
}  // namespace interprocess

namespace quillon::service {

class ISessionController;
class IUiController;

// Reboots the Mac for the technician or the user, and brings the user back
// to the session after the restart.
class IRebootController : public common::Stoppable {
public:
    // The three controllers outlive the reboot controller.
    static std::unique_ptr<IRebootController> create(ISessionController& sessionController,
                                                     interprocess::IIpcController& ipcController,
                                                     IUiController& uiController,
                                                     std::unique_ptr<common::IRebootParams> rebootParams,
                                                     std::unique_ptr<common::ILogger> logger);

    ~IRebootController() override = default;

    // Asks the system to restart; true when the request was delivered.
    virtual bool initiateReboot() = 0;
    // Opens the address with the user's default application for it.
    virtual void openUrl(const std::string& address) const = 0;
};

}  // namespace quillon::service
