/*
 * Carries messages between the daemon and its UI agent and keeps the autologon credentials the
 * agent sends. A payload from the agent's role passes through a dispatcher to a store or a revoke,
 * which changes the safe store and then answers the agent. The presence of the "CredentialsStored"
 * key is the state shared by these paths: it is written after the credentials, removed before
 * them, and looked up when an agent connects. The params, the safe store and the IPC controller
 * are held by reference and must outlive the object.
 */
#include "unattended/daemon/UserInterfaceController.h"

#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/safestore/ISafeStore.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/Base64.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/RoleAddress.h"
#include "interprocess/ipcmessages/Receivers.h"

namespace quillon::unattended {
namespace {

namespace messages = interprocess::ipcmessages;

constexpr const char* kCredentialsStored = "CredentialsStored";
constexpr const char* kUsername = "Username";
constexpr const char* kPassword = "Password";

// The agent's address is its role's name, or, for an agent launched into a
// login session, that name, a hyphen and a suffix.
bool isAgentAddress(const std::string& address, helper::ApplicationType role) {
    // With a role name of "Agent", the addresses "Agent" and "Agent-501" match, while "Agent2" and
    // "MyAgent-501" don't: the hyphen is part of the prefix, and rfind from position 0 accepts a
    // match at the very start and nowhere else.
    const std::string name = interprocess::addressOf(role);
    return address == name || address.rfind(name + "-", 0) == 0;
}

}  // namespace

std::shared_ptr<IUserInterfaceController> IUserInterfaceController::create(
    common::IParams& params, common::ISafeStore& safeStore, interprocess::IIpcController& ipcController,
    std::unique_ptr<common::ITaskQueue> taskQueue, std::unique_ptr<common::ILogger> logger) {
    return std::make_shared<UserInterfaceController>(params, safeStore, ipcController, std::move(taskQueue),
                                                     std::move(logger));
}

UserInterfaceController::UserInterfaceController(common::IParams& params, common::ISafeStore& safeStore,
                                                 interprocess::IIpcController& ipcController,
                                                 std::unique_ptr<common::ITaskQueue> taskQueue,
                                                 std::unique_ptr<common::ILogger> logger)
    : _params(params),
      _safeStore(safeStore),
      _ipcController(ipcController),
      _taskQueue(std::move(taskQueue)),
      _logger(std::move(logger)),
      _uiRole(_params.getValueAs<bool>("Offline", false) ? helper::ApplicationType::CustomerAttendedAppUi
                                                          : helper::ApplicationType::UnattendedUi) {
    // Subscribing comes last, when every member that a callback reads is set. The controller is
    // given a plain pointer to this object, so the destructor has to take it back.
    _ipcController.subscribe(this);
}

UserInterfaceController::~UserInterfaceController() { _ipcController.unsubscribe(this); }

bool UserInterfaceController::sendIpcMessageToUi(const std::string& message) {
    return _ipcController.send(_uiRole, message);
}

bool UserInterfaceController::sendSyncIpcMessageToUi(const std::string& message) {
    return _ipcController.synchronousSend(_uiRole, message);
}

void UserInterfaceController::onIpcClientConnected(const std::string& address) {
    // An agent that starts after the credentials were stored learns of them here. The key's
    // presence decides, not its value. The message is addressed to the role, not to the address
    // that has just connected.
    if (isAgentAddress(address, _uiRole) && _safeStore.hasValue(kCredentialsStored)) {
        sendIpcMessageToUi(interprocess::IpcMessage::ToString(messages::AutologonCredentialsStored{}));
    }
}

void UserInterfaceController::onIpcClientMessageReceived(const helper::ApplicationType& sender,
                                                         const std::string& payload) {
    // Messages of other roles end here, before the payload is parsed, so no other role can store
    // or revoke credentials. The role was fixed at construction from "Offline"; a later change of
    // that parameter has no effect here.
    if (sender != _uiRole) {
        return;
    }
    interprocess::IpcMessageDispatcher<messages::receivers::UnattendedUserInterfaceController> dispatcher(*_logger);
    dispatcher.on<messages::StoreAutologonCredentials>([this](const messages::StoreAutologonCredentials& message) {
        // This refuses absent fields, not empty ones: a user name or password that is present but
        // empty is stored like any other.
        if (!message.username || !message.password) {
            _logger->warning("autologon credentials without a user name or password, nothing stored");
            return;
        }
        storeCredentials(message.username->value, message.password->value);
    });
    dispatcher.on<messages::RevokeAutologonCredentials>(
        [this](const messages::RevokeAutologonCredentials&) { revokeCredentials(); });
    dispatcher.dispatch(payload);
}

// The flag goes in last, so that it never stands without the credentials;
// a write that fails leaves nothing stored and nothing confirmed.
void UserInterfaceController::storeCredentials(const std::wstring& username, const std::wstring& password) {
    _logger->info("store autologon credentials");
    // The && chain stops at the first write that fails. If the password can't be written, the flag
    // isn't tried, and the removal below also clears the user name that has just gone in. When
    // this replaces earlier credentials, a failure therefore loses the earlier ones too.
    const bool stored = _safeStore.setValue(kUsername, common::util::toBase64(username)) &&
                        _safeStore.setValue(kPassword, common::util::toBase64(password)) &&
                        _safeStore.setValueAs<bool>(kCredentialsStored, true);
    if (!stored) {
        _logger->error("could not store autologon credentials");
        removeCredentials();
        return;
    }
    sendIpcMessageToUi(interprocess::IpcMessage::ToString(messages::AutologonCredentialsStored{}));
}

void UserInterfaceController::revokeCredentials() {
    _logger->info("revoke autologon credentials");
    // The agent gets its confirmation even if nothing was stored, so a repeated revoke is answered
    // like the first.
    removeCredentials();
    sendIpcMessageToUi(interprocess::IpcMessage::ToString(messages::AutologonCredentialsRevoked{}));
}

void UserInterfaceController::removeCredentials() {
    // An absent key is skipped by the store.
    for (const char* key : {kCredentialsStored, kUsername, kPassword}) {
        _safeStore.removeValue(key);
    }
}

}  // namespace quillon::unattended
