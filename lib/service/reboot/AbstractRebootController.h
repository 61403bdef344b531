#pragma once

#include "service/reboot/IRebootController.h"
#include "service/session/ISessionControllerClient.h"

#include "interprocess/IIpcController.h"

#include <memory>
#include <string>

namespace quillon::service {

// What the reboot controller does on every platform: the technician's reboot
// request notes "Rebooted" in the session's stored parameters and ends the
// session for the agent's reboot (the service's quit then restarts the
// machine); the user's own restart or shutdown, reported by the attended
// user interface, notes it too and ends the session through the event bus;
// and the first connection after the restart opens the session's chat page
// ("ChatUrl") and clears the note. The platform restarts and opens.
// Everything runs on the main thread.
class AbstractRebootController : public IRebootController,
                                 private ISessionControllerClient,
                                 private interprocess::IIpcControllerClient {
public:
    // Subscribes to the IPC controller, then to the session controller; both
    // outlive it (the UI controller is not kept).
    AbstractRebootController(ISessionController& sessionController, interprocess::IIpcController& ipcController,
                             IUiController& uiController, std::unique_ptr<common::IRebootParams> rebootParams,
                             std::unique_ptr<common::ILogger> logger);
    // stop(), then the logger and the parameters go.
    ~AbstractRebootController() override;
    AbstractRebootController(const AbstractRebootController&) = delete;
    AbstractRebootController& operator=(const AbstractRebootController&) = delete;

    // Unsubscribes from both controllers, once; false when already stopped.
    bool stop() override;

protected:
    common::ILogger& logger() const { return *_logger; }

private:
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;
    // Synchronous messages are not this controller's.
    void onIpcClientSynchronousMessageReceived(const helper::ApplicationType& /*sender*/,
                                               const std::string& /*payload*/) override {}
    void onSessionControllerConnected(const interprocess::ipcmessages::ProxyInfo& proxy) override;
    void onSessionControllerRebootRequestReceived(Reboot::Mode mode) override;
    void onPowerOffNotification();

    ISessionController& _sessionController;
    interprocess::IIpcController& _ipcController;
    std::unique_ptr<common::IRebootParams> _rebootParams;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace quillon::service
