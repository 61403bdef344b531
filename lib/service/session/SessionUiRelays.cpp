#include "service/session/SessionController.h"

#include "service/ISessionParams.h"
#include "service/IUnattendedInstaller.h"

#include "common/logging/ILogger.h"
#include "common/metrics/Tag.h"
#include "interprocess/IpcMessage.h"

#include <algorithm>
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
    // The result may come while the controller goes, from the installer's
    // last tasks, or later.
    _installer->installUnattended(_unattendedDownloadUrl, _unattendedAdditionalArgs,
                                  _callbacks.wrap([this](bool success, const std::string& text) {
                                      if (success) {
                                          _logger->info("%s", text.c_str());
                                      } else {
                                          _logger->error("%s", text.c_str());
                                      }
                                      send(composer::ComposeUnattendedDeployMessage(
                                          success ? Deploy::InstallationSucceeded : Deploy::InstallationFailed));
                                  }));
}

// The chat line of a session event, once per event id: the backend
// delivers lines again after a reconnection.
ISessionController::State SessionController::onSendChatMessageToUi(std::string message, std::string messageId,
                                                                   std::int64_t time, MessageSource source,
                                                                   bool missed) {
    const auto known = std::find_if(_chatHistory.begin(), _chatHistory.end(),
                                    [&messageId](const auto& line) { return line.messageId == messageId; });
    if (known != _chatHistory.end()) {
        return currentState();
    }
    interprocess::ipcmessages::ChatMessage line;
    line.time = time;
    line.messageId = messageId;
    line.sender = source != MessageSource::Customer ? _technicianName : std::string();
    line.message = message;
    line.ownMessage = source == MessageSource::Customer;
    _chatHistory.push_back(line);
    _queue->push(
        [this, line](bool&, common::ITaskQueue::TaskId) { sendToUi(interprocess::IpcMessage::ToString(line)); }, 0);
    // The clients, the diagnostics' command reader among them, hear of the
    // technician's line before the user interface shows it.
    if (source == MessageSource::Technician) {
        notifyClients(&ISessionControllerClient::onSessionControllerChatMessageReceived, message, missed);
    }
    return currentState();
}

// A system message is kept once per id but shown every time it comes.
ISessionController::State SessionController::onSendSystemMessageToUi(common::SystemMessageType type,
                                                                     common::SystemMessage message,
                                                                     std::string messageId, std::int64_t time,
                                                                     std::vector<std::string> args) {
    interprocess::ipcmessages::SystemMessage notice;
    notice.time = time;
    notice.messageId = std::move(messageId);
    notice.type = type;
    notice.message = message;
    notice.args = std::move(args);
    const bool known = std::any_of(_systemMessageHistory.begin(), _systemMessageHistory.end(),
                                   [&notice](const auto& kept) { return kept.messageId == notice.messageId; });
    if (!known) {
        _systemMessageHistory.push_back(notice);
    }
    _queue->push(
        [this, notice](bool&, common::ITaskQueue::TaskId) { sendToUi(interprocess::IpcMessage::ToString(notice)); },
        0);
    return currentState();
}

// The whole history, oldest first, for a user interface that (re)connects.
// Entries of the same time keep their order: system messages first, each
// history in the order it was kept.
ISessionController::State SessionController::onSendChatHistoryToUi() {
    struct Entry {
        std::int64_t time;
        std::string payload;
    };
    std::vector<Entry> entries;
    entries.reserve(_systemMessageHistory.size() + _chatHistory.size());
    for (const auto& notice : _systemMessageHistory) {
        entries.push_back({notice.time, interprocess::IpcMessage::ToString(notice)});
    }
    for (const auto& line : _chatHistory) {
        entries.push_back({line.time, interprocess::IpcMessage::ToString(line)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const Entry& entry : entries) {
        sendToUi(entry.payload);
    }
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendServiceStatus(ServiceStatus status) {
    _logger->debug("send service status: %s", quillon::service::toString(status));
    if (const auto* needed = std::get_if<CredentialsNeeded>(&status); needed != nullptr && needed->reason != 0) {
        addMetric(common::metrics::Tag::Health::ServiceModeElevationWrongCredentials,
                  {{"reason", std::string(reasonText(status))}});
    } else if (std::holds_alternative<ElevationFailed>(status)) {
        addMetric(common::metrics::Tag::Health::ServiceModeElevationFailed,
                  {{"reason", std::string(reasonText(status))}});
    }
    // The service restarts elevated whether or not the backend heard of it.
    const bool restarting = std::holds_alternative<ElevationStarted>(status);
    send(composer::ComposeServiceStatus(status), [this, restarting](bool /*sent*/) {
        if (restarting) {
            _events.queueEvent<Event::StopSession>(common::AttendedStopReasonType::RestartAsService);
        }
    });
    return currentState();
}

}  // namespace quillon::service
