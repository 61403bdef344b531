#include "service/session/SessionController.h"

#include "service/ISessionParams.h"
#include "service/IUnattendedInstaller.h"

#include "common/logging/ILogger.h"
#include "interprocess/IpcMessage.h"

#include <utility>
#include <variant>

// What the controller takes from the attended user interface and keeps or
// sends for it.
namespace quillon::service {

namespace composer = messagecomposer;
using Deploy = ISessionController::UnattendedDeployEvents;

void SessionController::onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) {
    if (sender != helper::ApplicationType::AttendedUi) {
        return;
    }
    const auto envelope = interprocess::IpcMessage::FromString(payload);
    if (!envelope) {
        return;
    }
    if (const auto* response = std::get_if<interprocess::ipcmessages::ProxyPasswordResponse>(&envelope->message)) {
        if (response->from == "sessionConnect") {
            _events.queueEvent<Event::ProxyAuthenticationFinished>(response->username, response->password);
        }
    } else if (const auto* chat = std::get_if<interprocess::ipcmessages::ChatMessage>(&envelope->message)) {
        // The line enters the history when the backend echoes it back.
        send(composer::ComposeSendChatMessage(_params.GetSessionId(), chat->message.value));
    }
}

void SessionController::answerUnattendedInstall(bool declined) {
    calculateAndSendCurrentRcState(RcStateChange::Resumed, false);
    notifyClients(&ISessionControllerClient::onSessionControllerResumeRcRequested);
    if (declined) {
        _logger->warning("UnattendedPermissionAnswer: declined");
        send(composer::ComposeUnattendedDeployMessage(Deploy::InstallationFailed));
    } else if (_unattendedInstallPending) {
        _queue->push([this](bool&, common::ITaskQueue::TaskId) { installUnattended(); }, 0);
    } else {
        _logger->error("UnattendedPermissionAnswer: parameters are not saved!");
        send(composer::ComposeUnattendedDeployMessage(Deploy::InstallationFailed));
    }
    _unattendedInstallPending = false;
}

void SessionController::installUnattended() {
    send(composer::ComposeUnattendedDeployMessage(Deploy::InstallationStarted));
    _installer->installUnattended(_unattendedDownloadUrl, _unattendedAdditionalArgs,
                                  [this](bool success, const std::string& text) {
                                      if (success) {
                                          _logger->info("%s", text.c_str());
                                      } else {
                                          _logger->error("%s", text.c_str());
                                      }
                                      send(composer::ComposeUnattendedDeployMessage(
                                          success ? Deploy::InstallationSucceeded : Deploy::InstallationFailed));
                                  });
}

// The chat and system-message histories, the service status and the file
// transfers the user interface starts are relayed by the handlers below.
// They keep the state for now and relay nothing yet.

ISessionController::State SessionController::onSendSystemMessageToUi(common::SystemMessageType /*type*/,
                                                                     common::SystemMessage /*message*/,
                                                                     std::string /*messageId*/, std::int64_t /*time*/,
                                                                     std::vector<std::string> /*args*/) {
    return currentState();
}

ISessionController::State SessionController::onSendChatMessageToUi(std::string /*message*/,
                                                                   std::string /*messageId*/, std::int64_t /*time*/,
                                                                   MessageSource /*source*/, bool /*missed*/) {
    return currentState();
}

ISessionController::State SessionController::onSendChatHistoryToUi() { return currentState(); }

ISessionController::State SessionController::onPickedUpSendServiceStatus(ServiceStatus /*status*/) {
    return currentState();
}

ISessionController::State SessionController::onFileSendRequestedEvent(std::string /*path*/) { return currentState(); }

ISessionController::State SessionController::onFileDownloadRequestedEvent(std::string /*guid*/, std::string /*path*/) {
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendProcessorUsage(double /*usage*/) { return currentState(); }

ISessionController::State SessionController::onPickedUpSendProcessPerformanceInfos(
    std::vector<platform::ProcessPerformanceInfo> /*infos*/) {
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendNetworkUsage(platform::TrafficInfo /*traffic*/) {
    return currentState();
}

}  // namespace quillon::service
