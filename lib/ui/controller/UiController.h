#pragma once

#include "ui/controller/IUiController.h"

#include "common/helper/CallbackGuard.h"
#include "interprocess/IIpcController.h"
#include "interprocess/ipcmessages/Message.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace common {
class ILogger;
class ITaskQueue;
}  // namespace common

namespace quillon::ui {

class IAppletUiProvider;

// Turns what the service ("Attended") asks of the user into the window
// layer's dialogs, chat rows, system rows, file-transfer progress and
// connection state, and the user's answers to the dialogs back into IPC
// messages to the service. Messages of any other role, and texts that are no
// message, are ignored. A chat or system message whose id came before is
// dropped; a system notice never shows twice in a row. Main thread only.
class UiController final : public IUiController, private interprocess::IIpcControllerClient {
public:
    // Subscribes to the IPC controller's clients; the window layer and the
    // IPC controller must outlive the controller.
    UiController(IAppletUiProvider& provider, interprocess::IIpcController& ipcController,
                 std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<common::ILogger> logger);
    ~UiController() override;
    UiController(const UiController&) = delete;
    UiController& operator=(const UiController&) = delete;

    void addPendingFile(const std::string& path) override;
    void onIpcClientConnected(const std::string& name) override;
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& text) override;

private:
    using ConnectionState = interprocess::ipcmessages::AttendedConnectionState::ConnectionState;

    void dispatch(const helper::ApplicationType& sender, const interprocess::ipcmessages::Message& message);
    void askProxyCredentials(const helper::ApplicationType& sender,
                             const interprocess::ipcmessages::ProxyPasswordRequest& request);
    void askUnattendedPermission(const helper::ApplicationType& sender);
    void askFileBrowserPermission(const helper::ApplicationType& sender);
    void showChatMessage(const interprocess::ipcmessages::ChatMessage& chat);
    void showSystemMessage(const interprocess::ipcmessages::SystemMessage& notice);
    void showFileTransfer(const interprocess::ipcmessages::FileTransferItem& item);
    void showConnectionState(const interprocess::ipcmessages::AttendedConnectionState& state);
    // An answer of the user, wrapped and sent to the role that asked.
    template <typename Answer>
    void answer(const helper::ApplicationType& to, const Answer& message);

    IAppletUiProvider& _provider;
    interprocess::IIpcController& _ipcController;
    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<common::ILogger> _logger;
    // The ids of the messages received so far, for life: only whether one
    // came before is asked of them.
    std::unordered_set<std::string> _chatMessageIds;
    std::unordered_set<std::string> _systemMessageIds;
    // The transfers whose end the user has seen: the technician's download
    // of a file that went up ends it a second time, which shows nothing new.
    std::unordered_set<std::string> _endedTransfers;
    // Neither connected (0) nor reconnecting (2), so that the first state
    // reaches the window.
    std::int32_t _lastConnectionState = 1;
    std::int32_t _lastSystemMessage = 0;
    // A dialog answered after the controller has gone reaches nothing.
    common::CallbackGuard _callbacks;
};

}  // namespace quillon::ui
