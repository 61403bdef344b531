/*
 * Takes messages from the service, turns them into calls on the window layer, and sends the user's
 * dialog answers back. Text arrives in onIpcClientMessageReceived, is filtered by sender and
 * parsed, and dispatch hands it to one method per kind. The ask methods open a dialog and reply
 * through answer, while the show methods first drop repeats by means of the remembered ids and
 * last values. What arrives while there is no chat window is not queued for later. Dialog
 * callbacks pass through _callbacks, which the destructor closes.
 */
#include "ui/controller/UiController.h"

#include "ui/view/IAppletUiProvider.h"
#include "ui/view/IChatWindow.h"
#include "ui/view/IMessageContainer.h"

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "interprocess/IpcMessage.h"

#include <utility>
#include <variant>

namespace quillon::ui {

namespace {

namespace ipc = interprocess::ipcmessages;
using common::FileTransferStatus;

// A chat line that begins so is a diagnostics command for the service, not
// a line for the user.
constexpr const char* kDiagnosticsPrefix = "/diag ";

// Gives null when there is no chat window, so callers test the result. The window is asked for
// again on each call and not kept, as it may appear or go between two messages.
IMessageContainer* messageContainer(IAppletUiProvider& provider) {
    IChatWindow* window = provider.getChatWindow();
    return window != nullptr ? window->getMessageContainer() : nullptr;
}

}  // namespace

UiController::UiController(IAppletUiProvider& provider, interprocess::IIpcController& ipcController,
                           std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<common::ILogger> logger)
    : _provider(provider), _ipcController(ipcController), _queue(std::move(queue)), _logger(std::move(logger)) {
    // Subscribing comes last, when the members a message handler uses have been set up.
    _ipcController.subscribe(this);
}

UiController::~UiController() {
    // Closed before anything else is torn down: the wrapped dialog callbacks hold a plain this,
    // and a late answer would otherwise reach a destroyed object.
    _callbacks.close();
    _ipcController.unsubscribe(this);
}

void UiController::addPendingFile(const std::string& /*path*/) {}

void UiController::onIpcClientConnected(const std::string& /*name*/) {}

void UiController::onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& text) {
    if (sender != helper::ApplicationType::Attended) {
        return;
    }
    // A text that holds no message is dropped, never read as a request.
    const auto envelope = interprocess::IpcMessage::FromString(text);
    if (envelope) {
        dispatch(sender, envelope->message);
    }
}

// A message holds exactly one kind, so the order of the tests does not matter. A kind without a
// branch here is ignored silently.
void UiController::dispatch(const helper::ApplicationType& sender, const ipc::Message& message) {
    if (const auto* request = std::get_if<ipc::ProxyPasswordRequest>(&message)) {
        askProxyCredentials(sender, *request);
    } else if (std::holds_alternative<ipc::UnattendedPermissionRequest>(message)) {
        askUnattendedPermission(sender);
    } else if (const auto* open = std::get_if<ipc::OpenUrlRequest>(&message)) {
        _provider.openUrl(open->url);
    } else if (std::holds_alternative<ipc::FileBrowserPermissionRequest>(message)) {
        askFileBrowserPermission(sender);
    } else if (const auto* chat = std::get_if<ipc::ChatMessage>(&message)) {
        showChatMessage(*chat);
    } else if (const auto* notice = std::get_if<ipc::SystemMessage>(&message)) {
        showSystemMessage(*notice);
    } else if (const auto* item = std::get_if<ipc::FileTransferItem>(&message)) {
        showFileTransfer(*item);
    } else if (const auto* state = std::get_if<ipc::AttendedConnectionState>(&message)) {
        showConnectionState(*state);
    }
}

template <typename Answer>
void UiController::answer(const helper::ApplicationType& to, const Answer& message) {
    _ipcController.send(to, interprocess::IpcMessage::ToString(message));
}

void UiController::askProxyCredentials(const helper::ApplicationType& sender, const ipc::ProxyPasswordRequest& request) {
    _provider.showProxyCredentialsDialog(
        L"", L"", request.description,
        _callbacks.wrap([this, sender, from = request.from](bool cancelled, const std::wstring& username,
                                                             const std::wstring& password) {
            ipc::ProxyPasswordResponse response;
            // The request's from goes back unchanged, and a reply is sent for a cancelled dialog
            // too, then without name or password.
            response.from = from;
            response.cancelled = cancelled;
            // What was typed into a cancelled dialog is not the user's answer.
            if (!cancelled) {
                response.username = username;
                response.password = password;
            }
            answer(sender, response);
        }));
}

void UiController::askUnattendedPermission(const helper::ApplicationType& sender) {
    _provider.showUnattendedPermissionDialog(_callbacks.wrap([this, sender](bool accepted) {
        // The response carries the opposite of the dialog's answer: accepted true is sent as
        // false, and a refusal as true. The file browser answer below is turned round in the same
        // way.
        answer(sender, ipc::UnattendedPermissionResponse{!accepted});
    }));
}

void UiController::askFileBrowserPermission(const helper::ApplicationType& sender) {
    _provider.showFileBrowserPermissionDialog(_callbacks.wrap([this, sender](bool accepted) {
        answer(sender, ipc::FileBrowserPermissionResponse{!accepted});
    }));
}

void UiController::showChatMessage(const ipc::ChatMessage& chat) {
    // insert reports false for an id already in the set. The id is recorded before the other
    // checks, so a message that was not shown is not shown when it is repeated either.
    if (!_chatMessageIds.insert(chat.messageId).second) {
        return;
    }
    const std::string& text = chat.message.value;
    // rfind with position 0 can match only at the very start. "/diag x" is left out, while "see
    // /diag x" and "/diagnose" are shown, the latter because the prefix ends in a space.
    if (text.rfind(kDiagnosticsPrefix, 0) == 0) {
        return;
    }
    if (IMessageContainer* container = messageContainer(_provider)) {
        container->addMessage(chat.sender, text, chat.ownMessage, chat.time);
    }
}

void UiController::showSystemMessage(const ipc::SystemMessage& notice) {
    if (!_systemMessageIds.insert(notice.messageId).second) {
        return;
    }
    // Besides the id, the notice itself is compared with the one before. Notices 4, 4, 7, 4 with
    // four different ids show as 4, 7, 4: only direct repetition is dropped.
    const auto identifier = static_cast<std::int32_t>(notice.message);
    if (identifier == _lastSystemMessage) {
        return;
    }
    // Remembered even when no container can show it, so the same notice coming next is dropped
    // although the user never saw the first.
    _lastSystemMessage = identifier;
    if (IMessageContainer* container = messageContainer(_provider)) {
        container->addSystemMessage(notice.type, notice.message, notice.time, notice.args);
    }
}

void UiController::showFileTransfer(const ipc::FileTransferItem& item) {
    const common::FileTransferInfo& info = item.info;
    // Only the transfers this side sends itself are followed here.
    if (!info.sender.empty()) {
        return;
    }
    // Fetched before an end is recorded, so an end that arrives without a window is not counted as
    // seen and can still be shown if it is sent again.
    IMessageContainer* container = messageContainer(_provider);
    if (container == nullptr) {
        return;
    }
    const bool ends = info.status == FileTransferStatus::Cancelled || info.status == FileTransferStatus::Failed ||
                      info.status == FileTransferStatus::Finished;
    // A transfer refused before it had a guid ends once by itself.
    if (ends && !info.guid.empty() && !_endedTransfers.insert(info.guid).second) {
        return;
    }
    // Progress that arrives after the end would make a finished row look active again. For one
    // guid, the sequence InProgress, Finished, InProgress, Finished gives one progress update and
    // one finish. An empty guid is never in the set, so it always passes here.
    if (!ends && _endedTransfers.count(info.guid) != 0) {
        return;
    }
    // A cancellation is reported by guid, the other outcomes and progress by path. Any other
    // status changes nothing in the window.
    switch (info.status) {
        case FileTransferStatus::InProgress:
            container->updateFileProgress(info.path, info.progress);
            break;
        case FileTransferStatus::Cancelled:
            container->fileTransferCancelled(info.guid, info.cancelledBy);
            break;
        case FileTransferStatus::Failed:
            container->fileTransferFailed(info.path);
            break;
        case FileTransferStatus::Finished:
            container->fileTransferFinished(info.path);
            break;
        default:
            break;
    }
}

void UiController::showConnectionState(const ipc::AttendedConnectionState& state) {
    const auto value = static_cast<std::int32_t>(state.connectionState);
    // Only a change goes on: states 0, 0, 2, 0 call connected, reconnecting, connected. The value
    // is stored before the window is looked up, so a state that arrived without a window is not
    // passed on when it is repeated.
    if (value == _lastConnectionState) {
        return;
    }
    _logger->debug("Attended connection state changed...");
    _lastConnectionState = value;
    IChatWindow* window = _provider.getChatWindow();
    if (window == nullptr) {
        return;
    }
    if (state.connectionState == ConnectionState::Reconnecting) {
        window->reconnecting();
    } else if (state.connectionState == ConnectionState::Connected) {
        window->connected();
    }
}

}  // namespace quillon::ui
