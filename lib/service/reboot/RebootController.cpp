/*
 * Provides a reboot controller that accepts the interface's calls but neither restarts the machine
 * nor opens an address. It subscribes to nothing, so no session or IPC event reaches it.
 */
#include "service/reboot/IRebootController.h"

#include "common/logging/ILogger.h"
#include "common/params/IRebootParams.h"

namespace quillon::service {

namespace {

// Reboot and reconnect are not part of this build yet: a restart is never
// asked for.
class RebootController final : public IRebootController {
public:
    RebootController(std::unique_ptr<common::IRebootParams> params, std::unique_ptr<common::ILogger> logger)
        : _params(std::move(params)), _logger(std::move(logger)) {}

    bool initiateReboot() override {
        _logger->warning("Rebooting is not part of this build");
        // By the interface's contract false means that no request was delivered, so a caller must
        // not expect a restart.
        return false;
    }
    void openUrl(const std::string& /*address*/) const override {}

private:
    std::unique_ptr<common::IRebootParams> _params;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace

// RebootControllerMac.cpp defines this same function, so a program can link just one of the two.
std::unique_ptr<IRebootController> IRebootController::create(ISessionController& /*sessionController*/,
                                                             interprocess::IIpcController& /*ipcController*/,
                                                             IUiController& /*uiController*/,
                                                             std::unique_ptr<common::IRebootParams> rebootParams,
                                                             std::unique_ptr<common::ILogger> logger) {
    // Ownership of the parameters and the logger passes to the controller; the three references
    // are not kept.
    return std::make_unique<RebootController>(std::move(rebootParams), std::move(logger));
}

}  // namespace quillon::service
