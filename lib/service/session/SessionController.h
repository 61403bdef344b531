#pragma once

#include "service/IFileManager.h"
#include "service/session/ISessionController.h"
#include "service/session/SessionEventQueue.h"
#include "service/session/protocol/MessageComposer.h"

#include "backendconnection/FiniteStateMachine.h"
#include "common/connection/IConnectionControllerDelegate.h"
#include "common/events/Events.h"
#include "common/helper/CallbackGuard.h"
#include "common/metrics/Record.h"
#include "interprocess/IIpcController.h"
#include "interprocess/ipcmessages/Chat.h"
#include "quillonprotocol/BackendToApplet_generated.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillon::service {

class SessionController final
    : public ISessionController,
      public common::FiniteStateMachineDelegate<SessionController, ISessionController::State,
                                                ISessionController::Event>,
      public common::IConnectionControllerDelegate,
      public interprocess::IIpcControllerClient {
public:
    using Machine = common::FiniteStateMachine<SessionController, State, Event>;

    // How often the heartbeat task runs, and the silence of the backend
    // after which it asks for a new connection.
    static constexpr std::chrono::milliseconds kHeartbeatPeriod{3000};
    static constexpr std::chrono::nanoseconds kHeartbeatSilenceLimit{19'999'999'999};
    static constexpr std::chrono::milliseconds kInputFailPeriod{2000};
    // How often a file the technician downloads is shown as running.
    static constexpr std::chrono::milliseconds kFileOfferPeriod{1000};
    // stop() runs the queue at most this long: every timer, once disarmed,
    // has had its last run by then.
    static constexpr std::chrono::milliseconds kStopFlushLimit{kHeartbeatPeriod + std::chrono::milliseconds(500)};
    // How long a sign-out or end of the console session holds the posting
    // thread for the final message at most.
    static constexpr std::chrono::seconds kFinalMessageWaitLimit{10};

    SessionController(common::ITaskScheduler& scheduler,
                      std::unique_ptr<common::IConnectionController> connectionController,
                      std::unique_ptr<IUnattendedInstaller> unattendedInstaller,
                      std::unique_ptr<common::AddressInfo> addressInfo, IFileManager& fileManager,
                      ISessionParams& sessionParams, interprocess::IIpcController& ipcController,
                      std::weak_ptr<common::IApplicationMessageHandler> messageHandler,
                      std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                      std::unique_ptr<common::ILogger> logger, std::shared_ptr<common::ISteadyClock> clock);
    ~SessionController() override;

    // ISessionController
    void startSession() override;
    void stopSession(common::AttendedStopReasonType reason) override;
    void requestSendMediaMessage(const std::string& message) override;
    void requestReconnect() override;
    void requestSendFileTransferGuid(const common::FileTransferInfo& info) override;
    void requestSendChatMessage(const std::string& message) override;
    void requestSendSystemMessageToUi(common::SystemMessageType type, common::SystemMessage message,
                                      const std::string& messageId, std::int64_t time,
                                      const std::vector<std::string>& args) override;
    void requestSendChatMessageToUi(const std::string& message, const std::string& messageId, std::int64_t time,
                                    MessageSource source, bool missed) override;
    void requestSendChatHistoryToUi() override;
    void requestSendServiceStatus(const ServiceStatus& status) override;
    void requestSendSystemInfo(const platform::SystemParameters& parameters) override;
    void requestSendProcessorUsage(double usage) override;
    void requestSendInputFail(bool failed) override;
    void requestSendProcessPerformanceInfos(const std::vector<platform::ProcessPerformanceInfo>& infos) override;
    void requestSendNetworkUsage(const platform::TrafficInfo& traffic) override;
    void requestInstallUnattended(bool declined) override;
    void requestSendResetMediaConnection() override;
    void requestForcePasteEvent() override;
    void requestSendAutologonEvent(AutologonEvent event) override;
    void requestSendQlnV4AutoLoginAvailable(const std::wstring& userName, const std::wstring& domainName) override;
    void requestSendQlnV4AutoLoginUnavailable() override;
    void onClipboardTextChanged(const std::string& text) override;
    void onFileBrowserPermissionRequest() override;
    void onFileBrowserPermissionResponse(bool declined) override;
    void onFatalErrorOccured(const interprocess::ipcmessages::FatalError& error) override;
    void onLoggerProcessErrorOccured(const std::string& message) override;
    void onPermissionsGranted() override;
    void onFileSendRequested(const std::string& path) override;
    void onFileSendCancelled(const std::string& guid) override;
    void onFileDownloadRequested(const std::string& guid, const std::string& path) override;
    void onCustomerControllingAction(bool inProgress) override;
    void resetRcPause() override;
    void onCustomerScreenShareStateChanged(const interprocess::ipcmessages::ScreenShare& screenShare) override;
    bool isMessageSentToBackend() const override;

    // The state machine's state now.
    State getState() const;

    // Ends the session's work: no more reports from the state machine or the
    // connection, every queued event run, the timers ended. True only for
    // the first call.
    bool stop() override;

    // FiniteStateMachineDelegate
    void finiteStateMachineDidChangeState(const Machine& machine, const State& from, const State& to) override;
    void finiteStateMachineWillDoEvent(const Machine& machine, const State& state, const Event& event) override;
    void finiteStateMachineDroppedEvent(const Machine& machine, const State& state, const Event& event) override;

    // IConnectionControllerDelegate
    void onConnectionControllerConnected(std::string proxyHost, unsigned short proxyPort, std::string proxyUser,
                                         std::string proxyPassword) override;
    void onConnectionControllerDisconnected(bool reconnecting) override;
    void onConnectionControllerMessageReceived(const std::vector<std::uint8_t>& message) override;
    void onConnectionControllerRequestProxyCredentials(const std::string& proxy) override;

    // IIpcControllerClient
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;

private:
    // How a step of the session changes what holds remote control back.
    enum class RcStateChange {
        InputFailed = 0,
        InputRecovered = 1,
        Paused = 2,
        Resumed = 3,
        CustomerStarted = 4,
        CustomerStopped = 5,
    };

    // One of the two repeating checks. Starting or stopping it begins a new
    // run; a task left over from an earlier run ends without doing anything,
    // so a quick stop and start never leaves two tasks at work.
    struct Check {
        void start() {
            on = true;
            ++run;
        }
        void stop() {
            on = false;
            ++run;
        }

        bool on = false;
        std::uint64_t run = 0;
    };

    void addTransitions();

    // Handlers of the transition table; each returns the next state.
    // What a handler that keeps the state returns.
    State currentState() const { return getState(); }
    State onInitStartSession();
    State onConnectingConnected(std::string proxyHost, std::uint16_t proxyPort, std::string proxyUser,
                                std::string proxyPassword);
    State onDisconnected(bool reconnecting);
    State onConnectingProxyAuthenticationRequired();
    State onHaltedProxyAuthenticationFinished(std::wstring user, std::wstring password);
    State onPermissionsGrantedEvent();
    State onFatalErrorOccurence(interprocess::ipcmessages::FatalError error);
    State onCustomerScreenShareStateChangedEvent(interprocess::ipcmessages::ScreenShare::State state);
    State onConnectedPickedUp();
    State onPickedUpHold();
    State onPickedUpReconnectSession();
    State onSendHeartbeat();
    State onHeartbeatTimeout();
    State onSendInputFailTrue();
    State onSendInputFailFalse();
    State onSendResetMediaConnection();
    State onReceiveMediaMessage(std::string message);
    State onSendMediaMessage(std::string message);
    State onSendEventBlockSendingFailed(std::string message);
    State onPickedUpSendQlnV4AutoLoginAvailable(std::wstring userName, std::wstring domainName);
    State onPickedUpSendQlnV4AutoLoginUnavailable();
    State onPickedUpReceiveStartSystemInfoPolling();
    State onPickedUpReceiveStopSystemInfoPolling();
    State onSendClipboardChanged(std::string text);
    State onPickedUpForcePasteEvent();
    State onPickedUpAutologonEvent(AutologonEvent event);
    State onPickedUpSendChatMessage(std::string message);
    State onPickedUpFileBrowserPermissionRequest();
    State onPickedUpFileBrowserPermissionResponse(bool declined);
    State onPickedUpSendTransferGuid(common::FileTransferInfo info);
    State onResetRcPause();
    State onPickedUpCustomerControllingAction(bool inProgress);
    State onFileSendCancelledEvent(std::string guid);
    State onDisconnectingDisconnected(bool reconnecting);

    // System information for the technician.
    State onPickedUpSendSystemInfo(platform::SystemParameters parameters);
    State onPickedUpSendProcessorUsage(double usage);
    State onPickedUpSendProcessPerformanceInfos(std::vector<platform::ProcessPerformanceInfo> infos);
    State onPickedUpSendNetworkUsage(platform::TrafficInfo traffic);

    // The user-interface relays.
    State onSendSystemMessageToUi(common::SystemMessageType type, common::SystemMessage message,
                                  std::string messageId, std::int64_t time, std::vector<std::string> args);
    State onSendChatMessageToUi(std::string message, std::string messageId, std::int64_t time, MessageSource source,
                                bool missed);
    State onSendChatHistoryToUi();
    State onPickedUpSendServiceStatus(ServiceStatus status);

    // Files between the Mac and the technician.
    State onFileSendRequestedEvent(std::string path);
    State onFileDownloadRequestedEvent(std::string guid, std::string path);
    void onFileTransferEventReceived(
        const QuillonProtocol::FileTransfer::FileTransferEvents::FileTransferEventPayload* event);
    void onFileBrowserCommandReceived(
        const QuillonProtocol::FileTransfer::FileBrowserCommands::FileBrowserCommandPayload* command);
    // Whether the technician's file browser may be served now.
    bool fileBrowsingAllowed() const;
    void sendFolderContent(const std::string& path);
    void sendRequestedFile(const std::string& path);
    void uploadFile(const std::string& guid);
    void offerFile(const std::string& guid, bool& reschedule);
    IFileManager::ProgressCallback recordProgress(const std::string& guid);
    void answerUnattendedInstall(bool declined);
    void installUnattended();

    // Ending the session.
    State onStopSession(common::AttendedStopReasonType reason);
    State onConnectingStopSession(common::AttendedStopReasonType reason);
    State onEnded(QuillonProtocol::Session::SessionEvents::EndReason reason);
    void stopChecks();
    void sendFinalMessage(const messagecomposer::Message& message);
    void handleSessionChangeEvent(const std::shared_ptr<const common::events::LogonSessionChangeEvent>& event);
    void stopForLogonChange(common::AttendedStopReasonType reason, bool waitForFinalMessage);

    // Messages from the backend.
    void onMessageReceived(const std::vector<std::uint8_t>& bytes);
    void onConnectToSessionAccepted(const QuillonProtocol::Channels::BackendToApplet::ConnectToSessionAccepted* accepted);
    void onConnectToSessionRejected();
    void onSessionEventReceived(const QuillonProtocol::Session::SessionEvents::SessionEventPayload* event, bool missed);
    void onRemoteAccessEventReceived(const QuillonProtocol::Session::SessionEvents::SessionEventPayload& event,
                                     bool missed);
    void handleMissedSystemMessages(
        const QuillonProtocol::Channels::BackendToApplet::ConnectToSessionAccepted* accepted);
    // The chat window's notice of a remote access that started, paused or
    // resumed; a start also remembers its kind.
    void requestRemoteAccessNotice(const QuillonProtocol::Session::RemoteAccessEvents::RemoteAccessEventPayload& access,
                                   const std::string& id, std::int64_t time, const std::string& technician);
    void onCustomerCommandReceived(const QuillonProtocol::Customer::CustomerCommands::CustomerCommandPayload* command);
    void onRebootRequestReceived(const QuillonProtocol::Channels::BackendToApplet::RebootRequest* request);

    // The timers.
    void startHeartbeatChecking();
    void startInputFailChecking();
    void stopHeartbeatChecking();
    void stopInputFailChecking();
    // The checks belong to a live session: not after stop(), nor once a stop
    // was decided or the session is over (the backend's acceptance of the
    // announcement can still come then).
    bool checksMayStart() const;
    // Runs the step every period while the run the check starts here lasts.
    void startCheck(Check& check, std::chrono::milliseconds period, void (SessionController::*step)(bool& reschedule));
    void runHeartbeatCheck(bool& reschedule);
    void runInputFailCheck(bool& reschedule);

    void calculateAndSendCurrentRcState(RcStateChange change, bool forced);

    // Hands a composed message to the connection; an empty one (a value the
    // protocol cannot carry) is not sent.
    void send(const messagecomposer::Message& message, std::function<void(bool)> completion = {});
    void sendToUi(const std::string& payload);
    void sendToRemoteControl(const std::string& payload);
    void addMetric(const char* tag, std::map<std::string, common::metrics::Value> values = {});

    common::ITaskScheduler& _scheduler;
    std::shared_ptr<common::ISteadyClock> _clock;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<common::IConnectionController> _connection;
    std::unique_ptr<IUnattendedInstaller> _installer;
    std::unique_ptr<common::AddressInfo> _addressInfo;
    IFileManager& _fileManager;
    ISessionParams& _params;
    interprocess::IIpcController& _ipc;
    std::weak_ptr<common::IApplicationMessageHandler> _messageHandler;
    std::weak_ptr<common::metrics::IMetricsCollector> _metrics;
    Machine _machine;
    SessionEventQueue<Machine> _events;

    common::ISteadyClock::TimePoint _lastHeartbeat;
    common::AttendedStopReasonType _stopReason = common::AttendedStopReasonType::None;
    Check _heartbeat;
    Check _inputFail;
    std::vector<RcState> _rcStates;
    std::atomic<bool> _messageSentToBackend{false};
    std::atomic<bool> _stopping{false};

    // The backend's request to install unattended access, until the user
    // answers.
    bool _unattendedInstallPending = false;
    std::string _unattendedDownloadUrl;
    std::string _unattendedAdditionalArgs;

    std::vector<interprocess::ipcmessages::ChatMessage> _chatHistory;
    std::vector<interprocess::ipcmessages::SystemMessage> _systemMessageHistory;
    std::string _technicianName;
    messagecomposer::RemoteAccessType _lastRemoteAccessType = messagecomposer::RemoteAccessType::RemoteControl;

    // The transfers this side announced to the backend as uploads and that
    // have not gone up yet: the backend's confirmation uploads only these.
    std::set<std::string> _offeredUploads;
    // The transfers whose download the user interface is shown every second.
    std::set<std::string> _fileOffers;

    // The user's answer to the last question whether the technician may
    // browse the Mac's files.
    bool _fileBrowsingGranted = false;

    std::vector<boost::signals2::scoped_connection> _eventBusConnections;
    // The callbacks that the file manager calls on its own threads, and the
    // installer's.
    common::CallbackGuard _callbacks;
};

}  // namespace quillon::service
