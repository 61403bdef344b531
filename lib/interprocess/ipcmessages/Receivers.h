#pragma once

#include "interprocess/ipcmessages/Message.h"

// Which receiver of which role handles which messages; a receiver builds its
// IpcMessageDispatcher over its row, so it can register no handler outside
// it. Several receivers of one process may handle the same message, each
// acting on its own part (a ProxyPasswordResponse reaches the attended
// service's session controller and its session initialiser, and each looks
// at its own "from").
namespace interprocess::ipcmessages::receivers {

// The attended service: its message processing (also for the texts of the
// remote-control component), its user-interface controller, its session
// controller, its session initialiser and its reboot controller.
using ServiceApplication =
    MessageSet<UnattendedPermissionResponse, InputFailStateResponse, MediaAnswer, QuitRequest,
               FileBrowserPermissionResponse, SetTextClipboardResponse, ClipboardChanged, DisplayChanged,
               ScreenLockEvent, FatalError, CustomerControllingAction>;
using ServiceUiController = MessageSet<CustomerCloseRequest, FileSendRequest, AllPermissionsGranted, ScreenShare,
                                       FileTransferCancelled, FileTransferDownload>;
using ServiceSessionController = MessageSet<ProxyPasswordResponse, ChatMessage>;
using ServiceSessionInitializer = MessageSet<ProxyPasswordResponse>;
using ServiceRebootController = MessageSet<RebootByUser>;

// The remote-control component inside the attended service.
using RemoteControlApplication =
    MessageSet<InputFailStateRequest, MediaOffer, ProxyInfo, ConsoleStateChangedRequest, ForcePasteRequest,
               PauseRcRequest, ResumeRcRequest, ResetRcPauseRequest, DiagCommand, ScreenShare>;

// The attended user interface: its application and its controller.
using UiApplication = MessageSet<QuitRequest, EnableClipboardSyncRequest, SetTextClipboardRequest, DisplayChanged,
                                 DiagCommand>;
using UiController = MessageSet<ProxyPasswordRequest, UnattendedPermissionRequest, OpenUrlRequest,
                                FileBrowserPermissionRequest, ChatMessage, SystemMessage, AttendedConnectionState,
                                FileTransferItem>;

// The unattended daemon: its application, its session controller, its
// backend calls and its user-interface controller.
using UnattendedApplication = MessageSet<RebootByUser, QuitRequest, AllPermissionsGranted>;
using UnattendedSessionController =
    MessageSet<ProxyPasswordResponse, CustomerJoinSessionRequest, CustomerUninstallRequest>;
using UnattendedBackendEndpointCalls = MessageSet<ProxyPasswordResponse>;
using UnattendedUserInterfaceController = MessageSet<StoreAutologonCredentials, RevokeAutologonCredentials>;

// The unattended user-interface agent's controller.
using AgentController = MessageSet<ProxyPasswordRequest, QuitRequest, SessionStateChanged, AppletDownloadStatus,
                                   AutologonCredentialsStored, AutologonCredentialsRevoked>;

}  // namespace interprocess::ipcmessages::receivers
