#pragma once

#include <cstdint>

namespace quillon::service {

// The attended session's controller as its users see it. The values here are
// what its events, its log lines and its messages to the backend are made
// of; the operations come with the controller itself.
class ISessionController {
public:
    enum class State : std::int32_t {
        Init = 0,
        Connecting = 1,
        Connected = 2,
        PickedUp = 3,
        Disconnecting = 4,
        Done = 5,
        Halted = 6,
    };

    // Every request, connection callback and timer of the controller becomes
    // one of these, performed later on its queue by its state machine; what
    // each carries is in SessionEventPayloads.h.
    enum class Event : std::int32_t {
        StartSession = 0,
        StopSession = 1,
        Connected = 2,
        Disconnected = 3,
        HeartbeatTimeout = 4,
        PickedUp = 5,
        Ended = 6,
        Hold = 7,
        ReceiveMediaMessage = 8,
        SendMediaMessage = 9,
        ReconnectSession = 10,
        SendTransferGuid = 11,
        SendChatHistory = 12,
        SendChatMessage = 13,
        SendSystemMessageToUi = 14,
        SendChatMessageToUi = 15,
        ReceiveChatMessage = 16,
        SendHeartbeat = 17,
        SendInputFailTrue = 18,
        SendInputFailFalse = 19,
        SendServiceStatus = 20,
        SendSystemInfo = 21,
        SendProcessorUsage = 22,
        SendProcessPerformanceInfos = 23,
        SendNetworkUsage = 24,
        SendQlnV4AutoLoginAvailable = 25,
        SendQlnV4AutoLoginUnavailable = 26,
        ReceiveStartSystemInfoPolling = 27,
        ReceiveStopSystemInfoPolling = 28,
        ResetMediaConnection = 29,
        ClipboardChanged = 30,
        ForcePaste = 31,
        Autologon = 32,
        FileBrowserPermissionRequest = 33,
        FileBrowserPermissionResponse = 34,
        ResetRcPause = 35,
        FatalErrorOccurence = 36,
        EventBlockSendingFailed = 37,
        ProxyAuthenticationRequired = 38,
        ProxyAuthenticationFinished = 39,
        PermissionsGranted = 40,
        CustomerControllingAction = 41,
        FileSendRequest = 42,
        FileSendCancelled = 43,
        FileDownloadRequested = 44,
        CustomerScreenShareStateChanged = 45,
    };

    // What holds remote control back. The controller keeps a stack of the
    // non-zero ones and reports the top.
    enum class RcState : std::int32_t {
        None = 0,
        InputFailed = 1,
        PausedForQuestion = 2,
        CustomerControlling = 3,
    };

    enum class AutologonEvent : std::int32_t {
        None = 0,
        Enabled = 1,
        Disabled = 2,
    };

    enum class UnattendedDeployEvents : std::int32_t {
        InstallationStarted = 0,
        InstallationSucceeded = 1,
        // Also a declined, missing or impossible installation.
        InstallationFailed = 2,
    };

    enum class CustomerScreenSharingCommand : std::int32_t {
        Pause = 0,
        Resume = 1,
    };

    enum class FileBrowserPermission : std::int32_t {
        Pending = 0,
        Granted = 1,
        Declined = 2,
    };

    virtual ~ISessionController() = default;

    // The names of the log lines; "Unknown" for a value outside the lists.
    static const char* toString(Event event);
    static const char* toString(State state);
};

}  // namespace quillon::service
