#pragma once

#include "service/Reboot.h"

#include "common/session/AttendedStopReason.h"
#include "interprocess/ipcmessages/Proxy.h"
#include "interprocess/ipcmessages/RemoteControl.h"

#include <string>

namespace quillon::service {

// What the attended service and its relays hear from the session
// controller, on the main thread. Every callback does nothing unless a client
// overrides it.
class ISessionControllerClient {
public:
    virtual ~ISessionControllerClient() = default;

    // False when the session starts to connect; true when the connection
    // dropped and is being opened again.
    virtual void onSessionControllerConnecting(bool /*reconnecting*/) {}
    // The web socket is open, through this proxy (empty without one).
    virtual void onSessionControllerConnected(const interprocess::ipcmessages::ProxyInfo& /*proxy*/) {}
    // The backend accepted the connection request.
    virtual void onSessionControllerSessionAccepted() {}
    // A technician picked the session up, or returned from hold.
    virtual void onSessionControllerPickedUp() {}
    virtual void onSessionControllerHold() {}
    // A stop was decided.
    virtual void onSessionControllerDisconnecting(const common::AttendedStopReason& /*reason*/) {}
    // The session is over.
    virtual void onSessionControllerDone(const common::AttendedStopReason& /*reason*/) {}
    virtual void onSessionControllerMediaMessageReceived(const std::string& /*message*/) {}
    virtual void onSessionControllerRebootRequestReceived(Reboot::Mode /*mode*/) {}
    virtual void onSessionControllerServiceModeRequestReceived(const std::string& /*user*/,
                                                              const std::string& /*password*/) {}
    virtual void onSessionControllerUserCredentialRequest() {}
    virtual void onSessionControllerOpenWebsite(const std::string& /*browser*/, const std::string& /*url*/) {}
    // A technician's chat line; "history" for one replayed from the
    // session's past.
    virtual void onSessionControllerChatMessageReceived(const std::string& /*message*/, bool /*history*/) {}
    virtual void onSessionControllerSystemInfoStartPollRequestReceived() {}
    virtual void onSessionControllerSystemInfoStopPollRequestReceived() {}
    virtual void onSessionControllerCheckQlnV4StoredCredentials() {}
    virtual void onSessionControllerInjectQlnV4Credentials() {}
    virtual void onSessionControllerEnableClipboardSyncReceived(bool /*enable*/) {}
    virtual void onSessionControllerSetTextClipboardReceived(const std::string& /*text*/, bool /*forcePaste*/) {}
    virtual void onSessionControllerFileBrowserPermissionRequested() {}
    virtual void onSessionControllerPauseRcRequested() {}
    virtual void onSessionControllerResumeRcRequested() {}
    virtual void onSessionControllerResetRcPauseRequested() {}
    virtual void onSessionControllerScreenShare(interprocess::ipcmessages::ScreenShare::State /*state*/) {}
};

// The attended service's part in starting remote control.
class ISessionControllerDelegate {
public:
    virtual ~ISessionControllerDelegate() = default;

    // The user granted every permission remote control needs.
    virtual void onPermissionsGranted() = 0;
};

}  // namespace quillon::service
