#pragma once

#include "service/reboot/AbstractRebootController.h"

#include "macos/AppleEvents.h"

namespace quillon::service {

// The reboot controller of the Mac: the restart is an Apple event ('aevt',
// 'rest') to the system process, an address opens in the user's default
// application for it through the shared workspace.
class RebootControllerMac final : public AbstractRebootController {
public:
    using AbstractRebootController::AbstractRebootController;

    // Logs "unable to restart computer: %d" with the status of the first
    // step that failed, and answers false then.
    bool initiateReboot() override;
    // An address that is no URL opens nothing.
    void openUrl(const std::string& address) const override;

private:
    bool sendAppleEventToSystemProcess(macos::AEEventID eventToSend);
};

}  // namespace quillon::service
