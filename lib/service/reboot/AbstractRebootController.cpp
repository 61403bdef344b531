/*
 * Carries a single note, the rebooted flag of the stored parameters, from one run of the service
 * to the next. Two paths set it: the technician's request, arriving from the session, and the
 * user's power-off, arriving over IPC. The first connection that finds the flag set and a chat
 * address stored uses it up. Starting a restart and opening an address are left to the derived
 * class.
 */
#include "service/reboot/AbstractRebootController.h"

#include "service/session/ISessionController.h"

#include "common/events/Events.h"
#include "common/events/IEventBus.h"
#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/params/IRebootParams.h"
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/ipcmessages/Receivers.h"

namespace quillon::service {

namespace {

const char* modeName(Reboot::Mode mode) {
    switch (mode) {
        case Reboot::Mode::Normal: return "Normal";
        case Reboot::Mode::Force: return "Force";
        case Reboot::Mode::Safe: return "Safe";
    }
    // Reached for a value outside the enumeration; the empty text keeps the "%s" of the log line
    // valid.
    return "";
}

}  // namespace

AbstractRebootController::AbstractRebootController(ISessionController& sessionController,
                                                   interprocess::IIpcController& ipcController,
                                                   IUiController& /*uiController*/,
                                                   std::unique_ptr<common::IRebootParams> rebootParams,
                                                   std::unique_ptr<common::ILogger> logger)
    : _sessionController(sessionController),
      _ipcController(ipcController),
      _rebootParams(std::move(rebootParams)),
      _logger(std::move(logger)) {
    _ipcController.subscribe(this);
    _sessionController.subscribe(this);
}

AbstractRebootController::~AbstractRebootController() {
    // Named with its class because virtual calls in a destructor no longer reach a derived
    // override. After an earlier stop() this does nothing.
    AbstractRebootController::stop();
}

bool AbstractRebootController::stop() {
    if (isStopped()) {
        return false;
    }
    _ipcController.unsubscribe(this);
    _sessionController.unsubscribe(this);
    return markStopped();
}

void AbstractRebootController::onSessionControllerRebootRequestReceived(Reboot::Mode mode) {
    _logger->info("reboot request received, mode: %s", modeName(mode));
    // Kept across the restart: the service started after it opens the chat.
    _rebootParams->setRebooted(true);
    // Stopping comes after the note is stored, since the end of the session can lead to the
    // restart, and a later write might not happen.
    _sessionController.stopSession(common::AttendedStopReasonType::AgentRebootRequest);
}

void AbstractRebootController::onIpcClientMessageReceived(const helper::ApplicationType& sender,
                                                          const std::string& payload) {
    // The dispatcher lives for this one payload, so its handler may capture this without outliving
    // the controller.
    interprocess::IpcMessageDispatcher<interprocess::ipcmessages::receivers::ServiceRebootController> dispatcher(
        *_logger);
    dispatcher.on<interprocess::ipcmessages::RebootByUser>([this, sender](const interprocess::ipcmessages::RebootByUser&) {
        // Only the attended user interface hears the system's power-off
        // announcement.
        if (sender == helper::ApplicationType::AttendedUi) {
            onPowerOffNotification();
        }
    });
    dispatcher.dispatch(payload);
}

void AbstractRebootController::onPowerOffNotification() {
    _logger->info("power off notification received");
    _rebootParams->setRebooted(true);
    // The session is not stopped directly here; whoever listens on the bus for the end of the
    // log-on session acts on it.
    common::events::IEventBus::instance().post(
        std::make_shared<common::events::LogonSessionChangeEvent>(common::events::LogonSessionChangeType::EndSession));
}

void AbstractRebootController::onSessionControllerConnected(const interprocess::ipcmessages::ProxyInfo& /*proxy*/) {
    if (!_rebootParams->isRebooted()) {
        return;
    }
    // Without an address the note stays, and every later connection looks
    // again.
    const std::string chatUrl = _rebootParams->getChatUrl();
    if (chatUrl.empty()) {
        return;
    }
    _logger->info("opening url: '%s'", common::foreignTextForLog(chatUrl).c_str());
    openUrl(chatUrl);
    // Clearing the note makes the page open once per restart: the first connection opens it, the
    // second returns at the check above.
    _rebootParams->setRebooted(false);
}

}  // namespace quillon::service
