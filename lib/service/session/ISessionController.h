#pragma once

#include "service/session/ISessionControllerClient.h"
#include "service/session/ServiceStatus.h"

#include "common/filetransfer/FileTransferInfo.h"
#include "common/helper/Delegate.h"
#include "common/helper/Observable.h"
#include "common/helper/Stoppable.h"
#include "common/platform/NetworkUsage.h"
#include "common/platform/ProcessMetrics.h"
#include "common/platform/SystemParameters.h"
#include "common/scheduler/ISteadyClock.h"
#include "common/session/AttendedStopReason.h"
#include "common/session/SystemMessage.h"
#include "interprocess/ipcmessages/RemoteControl.h"
#include "quillonprotocol/SessionEvents_generated.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace common {
class AddressInfo;
class IApplicationMessageHandler;
class IConnectionController;
class ILogger;
class ITaskScheduler;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace interprocess {
class IIpcController;
}  // namespace interprocess

namespace quillon::service {

class IFileManager;
class ISessionParams;
class IUnattendedInstaller;

// One attended support session with the backend, from the customer's Mac:
// it connects, announces the Mac, waits for a technician, keeps the
// connection alive, relays what happens to its clients and ends the session
// for a stated reason. Every request below only queues an event and returns;
// the events run one at a time on the controller's own task queue, and one
// that the current state does not handle is dropped with a warning.
class ISessionController : public common::Observable<ISessionControllerClient>,
                           public common::Stoppable,
                           public common::Delegate<ISessionControllerDelegate> {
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

    using MessageSource = QuillonProtocol::Session::SessionEvents::MessageSource;

    // The controller owns the connection controller, the installer, the
    // address info and the logger; the file manager, the parameters and the
    // IPC controller must outlive it. The remote-control component and the
    // metrics collector are used while they exist. The clock measures the
    // backend's silence.
    static std::unique_ptr<ISessionController> create(
        common::ITaskScheduler& scheduler, std::unique_ptr<common::IConnectionController> connectionController,
        std::unique_ptr<IUnattendedInstaller> unattendedInstaller, std::unique_ptr<common::AddressInfo> addressInfo,
        IFileManager& fileManager, ISessionParams& sessionParams, interprocess::IIpcController& ipcController,
        std::weak_ptr<common::IApplicationMessageHandler> messageHandler,
        std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector, std::unique_ptr<common::ILogger> logger,
        std::shared_ptr<common::ISteadyClock> clock = common::ISteadyClock::system());

    ~ISessionController() override = default;

    // The names of the log lines; "Unknown" for a value outside the lists.
    static const char* toString(Event event);
    static const char* toString(State state);

    virtual void startSession() = 0;
    // Ends the session for the reason, once; later stops change nothing.
    virtual void stopSession(common::AttendedStopReasonType reason) = 0;
    virtual void requestSendMediaMessage(const std::string& message) = 0;
    // The technician's request to open the connection again.
    virtual void requestReconnect() = 0;
    virtual void requestSendFileTransferGuid(const common::FileTransferInfo& info) = 0;
    virtual void requestSendChatMessage(const std::string& message) = 0;
    virtual void requestSendSystemMessageToUi(common::SystemMessageType type, common::SystemMessage message,
                                              const std::string& messageId, std::int64_t time,
                                              const std::vector<std::string>& args) = 0;
    // "missed" for a line the backend delivers again after a reconnection.
    virtual void requestSendChatMessageToUi(const std::string& message, const std::string& messageId,
                                            std::int64_t time, MessageSource source, bool missed) = 0;
    virtual void requestSendChatHistoryToUi() = 0;
    virtual void requestSendServiceStatus(const ServiceStatus& status) = 0;
    // The machine's snapshot, or a later one holding only its memory usage.
    virtual void requestSendSystemInfo(const platform::SystemParameters& parameters) = 0;
    // The system-wide processor load in percent.
    virtual void requestSendProcessorUsage(double usage) = 0;
    virtual void requestSendInputFail(bool failed) = 0;
    virtual void requestSendProcessPerformanceInfos(const std::vector<platform::ProcessPerformanceInfo>& infos) = 0;
    virtual void requestSendNetworkUsage(const platform::TrafficInfo& traffic) = 0;
    // The user's answer to the question whether to install unattended
    // access.
    virtual void requestInstallUnattended(bool declined) = 0;
    virtual void requestSendResetMediaConnection() = 0;
    virtual void requestForcePasteEvent() = 0;
    virtual void requestSendAutologonEvent(AutologonEvent event) = 0;
    virtual void requestSendQlnV4AutoLoginAvailable(const std::wstring& userName, const std::wstring& domainName) = 0;
    virtual void requestSendQlnV4AutoLoginUnavailable() = 0;
    virtual void onClipboardTextChanged(const std::string& text) = 0;
    virtual void onFileBrowserPermissionRequest() = 0;
    virtual void onFileBrowserPermissionResponse(bool declined) = 0;
    virtual void onFatalErrorOccured(const interprocess::ipcmessages::FatalError& error) = 0;
    // The logger process could not send a block of log events.
    virtual void onLoggerProcessErrorOccured(const std::string& message) = 0;
    virtual void onPermissionsGranted() = 0;
    virtual void onFileSendRequested(const std::string& path) = 0;
    virtual void onFileSendCancelled(const std::string& guid) = 0;
    virtual void onFileDownloadRequested(const std::string& guid, const std::string& path) = 0;
    // The user started or stopped working the mouse or keyboard.
    virtual void onCustomerControllingAction(bool inProgress) = 0;
    virtual void resetRcPause() = 0;
    virtual void onCustomerScreenShareStateChanged(const interprocess::ipcmessages::ScreenShare& screenShare) = 0;
    // True once the final message of the stop has been handed to the
    // connection, or at once for a stop that sends none. Any thread.
    virtual bool isMessageSentToBackend() const = 0;
};

}  // namespace quillon::service
