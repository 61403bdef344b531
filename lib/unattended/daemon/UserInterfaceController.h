#pragma once

#include "unattended/daemon/IUserInterfaceController.h"

#include "interprocess/IIpcController.h"

#include <memory>
#include <string>

namespace quillon::unattended {

// The daemon's end of the conversation with its UI agent: every message to
// the agent goes through it, and it keeps the autologon credentials the user
// enters in the agent in the secure store ("CredentialsStored", "Username",
// "Password"; the names base64 of their UTF-32LE code units), confirming each
// change, and the stored state on every connection of the agent. Only the
// agent's role is listened to.
class UserInterfaceController final : public IUserInterfaceController, public interprocess::IIpcControllerClient {
public:
    UserInterfaceController(common::IParams& params, common::ISafeStore& safeStore,
                            interprocess::IIpcController& ipcController, std::unique_ptr<common::ITaskQueue> taskQueue,
                            std::unique_ptr<common::ILogger> logger);
    ~UserInterfaceController() override;
    UserInterfaceController(const UserInterfaceController&) = delete;
    UserInterfaceController& operator=(const UserInterfaceController&) = delete;

    bool sendIpcMessageToUi(const std::string& message) override;
    bool sendSyncIpcMessageToUi(const std::string& message) override;
    helper::ApplicationType uiRole() const override { return _uiRole; }

    void onIpcClientConnected(const std::string& address) override;
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;

private:
    void storeCredentials(const std::wstring& username, const std::wstring& password);
    void revokeCredentials();
    void removeCredentials();

    common::IParams& _params;
    common::ISafeStore& _safeStore;
    interprocess::IIpcController& _ipcController;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    std::unique_ptr<common::ILogger> _logger;
    helper::ApplicationType _uiRole;
};

}  // namespace quillon::unattended
