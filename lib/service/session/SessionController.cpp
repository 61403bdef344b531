/*
 * Turns calls from clients, the connection and other processes into work on one task queue, so
 * that session state is changed in one place and in order. Most calls become an event for the
 * state machine, whose handlers do the work; backend messages and the answer about unattended
 * access are pushed as plain tasks instead. Results leave through the small senders at the end, to
 * the backend, the user interface, remote control or the metrics. Teardown has a fixed order:
 * close the callbacks, stop the sources, run what is queued, then release the queue before the
 * connection its tasks use.
 */
#include "service/session/SessionController.h"

#include "service/IUnattendedInstaller.h"
#include "service/session/SessionStateLog.h"

#include "common/application/IApplicationMessageHandler.h"
#include "common/connection/IConnectionController.h"
#include "common/events/IEventBus.h"
#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/platform/AddressInfo.h"
#include "common/scheduler/ITaskScheduler.h"
#include "interprocess/IpcMessage.h"

#include <utility>

namespace quillon::service {

// The scheduler, file manager, session parameters and IPC controller are kept as references, so
// the caller must keep them alive longer than the returned controller. The unique pointers pass
// into its ownership, while the message handler and metrics collector are held weakly and may go
// away earlier.
std::unique_ptr<ISessionController> ISessionController::create(
    common::ITaskScheduler& scheduler, std::unique_ptr<common::IConnectionController> connectionController,
    std::unique_ptr<IUnattendedInstaller> unattendedInstaller, std::unique_ptr<common::AddressInfo> addressInfo,
    IFileManager& fileManager, ISessionParams& sessionParams, interprocess::IIpcController& ipcController,
    std::weak_ptr<common::IApplicationMessageHandler> messageHandler,
    std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector, std::unique_ptr<common::ILogger> logger,
    std::shared_ptr<common::ISteadyClock> clock) {
    return std::make_unique<SessionController>(
        scheduler, std::move(connectionController), std::move(unattendedInstaller), std::move(addressInfo),
        fileManager, sessionParams, ipcController, std::move(messageHandler), std::move(metricsCollector),
        std::move(logger), std::move(clock));
}

// Members are initialised in the order the class declares them, and several rely on it: the event
// queue needs the task queue and the machine, and the last heartbeat reads the clock. That read
// goes through the member, because the parameter of nearly the same name has been moved from by
// then.
SessionController::SessionController(common::ITaskScheduler& scheduler,
                                     std::unique_ptr<common::IConnectionController> connectionController,
                                     std::unique_ptr<IUnattendedInstaller> unattendedInstaller,
                                     std::unique_ptr<common::AddressInfo> addressInfo, IFileManager& fileManager,
                                     ISessionParams& sessionParams, interprocess::IIpcController& ipcController,
                                     std::weak_ptr<common::IApplicationMessageHandler> messageHandler,
                                     std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                                     std::unique_ptr<common::ILogger> logger,
                                     std::shared_ptr<common::ISteadyClock> clock)
    : _scheduler(scheduler),
      _clock(std::move(clock)),
      _logger(std::move(logger)),
      _queue(scheduler.getTaskQueue("SessionController")),
      _connection(std::move(connectionController)),
      _installer(std::move(unattendedInstaller)),
      _addressInfo(std::move(addressInfo)),
      _fileManager(fileManager),
      _params(sessionParams),
      _ipc(ipcController),
      _messageHandler(std::move(messageHandler)),
      _metrics(std::move(metricsCollector)),
      _machine(this, State::Init),
      _events(*_queue, _machine),
      _lastHeartbeat(_clock->now()) {
    // The transitions come before the subscriptions below, so that an event arriving as soon as a
    // source knows this object finds a complete table.
    addTransitions();
    _ipc.subscribe(this);
    _connection->setDelegate(this);
    _machine.setDelegate(this);
    // A logon change posted before the controller existed is handled here,
    // at once.
    _eventBusConnections.push_back(common::events::IEventBus::instance().subscribeAndNotify(
        this, &SessionController::handleSessionChangeEvent));
    _logger->setSubFacility(toString(State::Init));
}

SessionController::~SessionController() {
    // The guard for the file manager's and installer's callbacks is closed first, before anything
    // such a callback might use is taken down.
    _callbacks.close();
    // An owner may have called stop() already; otherwise it runs here, while the members are still
    // whole.
    if (!isStopped()) {
        stop();
    }
    // Destroying the scoped connections disconnects the logon handler from the event bus, so later
    // logon changes no longer reach this object.
    _eventBusConnections.clear();
    // Whatever the bounded run of the queue in stop() left behind, and what
    // was asked after it, runs now, while everything its tasks use is still
    // here, the queue among them: a task that pushes another is refused, not
    // left with a queue already gone.
    _queue->finish();
    // Left to the declaration order, the connection would be destroyed before the queue. Queued
    // tasks send through the connection, so the queue is released first by hand.
    _queue.reset();
    _connection.reset();
}

bool SessionController::stop() {
    // The exchange returns the earlier value, so the first caller sees false and goes on. A later
    // or simultaneous caller sees true and returns at once, possibly before the first has
    // finished.
    if (_stopping.exchange(true)) {
        return false;
    }
    // The heartbeat and input-fail tasks repeat while their checks are on;
    // left on, the queue would never run empty below.
    _heartbeat.stop();
    _inputFail.stop();
    _ipc.unsubscribe(this);
    // From here on the machine's changes are no longer logged, though the events still queued are
    // handled in the flush below.
    _machine.setDelegate(nullptr);
    // The connection is stopped while this object is still its delegate, so a disconnect it
    // reports while stopping is queued and can be handled in the flush.
    _connection->stop();
    _connection->setDelegate(nullptr);
    // The limit is 3000 ms plus 500 ms. A heartbeat task queued just before the stop is due about
    // 3000 ms later and an input-fail task within 2000 ms, so both come up before the deadline at
    // 3500 ms, find their check off and end.
    const auto deadline = _clock->now() + kStopFlushLimit;
    _queue->flush([this, deadline] { return _queue->hasTask() && _clock->now() < deadline; }, false);
    return markStopped();
}

ISessionController::State SessionController::getState() const {
    return _machine.getState();
}

// The state machine's reports.

void SessionController::finiteStateMachineDidChangeState(const Machine& /*machine*/, const State& from,
                                                         const State& to) {
    logStateChange(*_logger, from, to);
}

void SessionController::finiteStateMachineWillDoEvent(const Machine& /*machine*/, const State& state,
                                                      const Event& event) {
    logEventToDo(*_logger, state, event);
}

void SessionController::finiteStateMachineDroppedEvent(const Machine& /*machine*/, const State& state,
                                                       const Event& event) {
    // A dropped event leaves just this log entry; it is not queued again for a later state.
    logDroppedEvent(*_logger, state, event);
}

// The connection's reports.

void SessionController::onConnectionControllerConnected(std::string proxyHost, unsigned short proxyPort,
                                                        std::string proxyUser, std::string proxyPassword) {
    _events.queueEvent<Event::Connected>(std::move(proxyHost), proxyPort, std::move(proxyUser),
                                         std::move(proxyPassword));
}

// The flag decides the outcome later, in the handler: true leads a live session back to
// Connecting, false ends it.
void SessionController::onConnectionControllerDisconnected(bool reconnecting) {
    _events.queueEvent<Event::Disconnected>(reconnecting);
}

void SessionController::onConnectionControllerMessageReceived(const std::vector<std::uint8_t>& message) {
    // The bytes are copied into the task because it runs after this call has returned, when the
    // caller's buffer may be gone. The message doesn't pass through the transition table at this
    // point, so onMessageReceived is called whatever the state.
    _queue->push([this, message](bool&, common::ITaskQueue::TaskId) { onMessageReceived(message); }, 0);
}

void SessionController::onConnectionControllerRequestProxyCredentials(const std::string& proxy) {
    // The question is sent right away on the calling thread, while the move to Halted waits its
    // turn in the queue. In Halted, the user's answer either restarts the connection or stops the
    // session.
    sendToUi(interprocess::IpcMessage::ToString(interprocess::ipcmessages::ProxyPasswordRequest{proxy, "sessionConnect"}));
    _events.queueEvent<Event::ProxyAuthenticationRequired>();
}

// Requests: each only queues its event.

void SessionController::startSession() { _events.queueEvent<Event::StartSession>(); }

// Returning from here doesn't mean that the session has ended: the stop waits behind the events
// queued earlier. Handlers that give up, as after a refused proxy question, queue the same event,
// so both ways share one path.
void SessionController::stopSession(common::AttendedStopReasonType reason) {
    _events.queueEvent<Event::StopSession>(reason);
}

void SessionController::requestSendMediaMessage(const std::string& message) {
    _events.queueEvent<Event::SendMediaMessage>(message);
}

void SessionController::requestReconnect() { _events.queueEvent<Event::ReconnectSession>(); }

void SessionController::requestSendFileTransferGuid(const common::FileTransferInfo& info) {
    _events.queueEvent<Event::SendTransferGuid>(info);
}

void SessionController::requestSendChatMessage(const std::string& message) {
    _events.queueEvent<Event::SendChatMessage>(message);
}

void SessionController::requestSendSystemMessageToUi(common::SystemMessageType type, common::SystemMessage message,
                                                     const std::string& messageId, std::int64_t time,
                                                     const std::vector<std::string>& args) {
    _events.queueEvent<Event::SendSystemMessageToUi>(type, message, messageId, time, args);
}

void SessionController::requestSendChatMessageToUi(const std::string& message, const std::string& messageId,
                                                   std::int64_t time, MessageSource source, bool missed) {
    _events.queueEvent<Event::SendChatMessageToUi>(message, messageId, time, source, missed);
}

void SessionController::requestSendChatHistoryToUi() { _events.queueEvent<Event::SendChatHistory>(); }

void SessionController::requestSendServiceStatus(const ServiceStatus& status) {
    _events.queueEvent<Event::SendServiceStatus>(status);
}

void SessionController::requestSendSystemInfo(const platform::SystemParameters& parameters) {
    _events.queueEvent<Event::SendSystemInfo>(parameters);
}

void SessionController::requestSendProcessorUsage(double usage) {
    _events.queueEvent<Event::SendProcessorUsage>(usage);
}

// The flag becomes two different events, so the transition table can give failure and recovery
// their own handlers without looking at an argument.
void SessionController::requestSendInputFail(bool failed) {
    if (failed) {
        _events.queueEvent<Event::SendInputFailTrue>();
    } else {
        _events.queueEvent<Event::SendInputFailFalse>();
    }
}

void SessionController::requestSendProcessPerformanceInfos(const std::vector<platform::ProcessPerformanceInfo>& infos) {
    _events.queueEvent<Event::SendProcessPerformanceInfos>(infos);
}

void SessionController::requestSendNetworkUsage(const platform::TrafficInfo& traffic) {
    _events.queueEvent<Event::SendNetworkUsage>(traffic);
}

void SessionController::requestInstallUnattended(bool declined) {
    // The answer changes the install request and the remote-control state,
    // which only the queue touches.
    _queue->push([this, declined](bool&, common::ITaskQueue::TaskId) { answerUnattendedInstall(declined); }, 0);
}

void SessionController::requestSendResetMediaConnection() { _events.queueEvent<Event::ResetMediaConnection>(); }

void SessionController::requestForcePasteEvent() { _events.queueEvent<Event::ForcePaste>(); }

void SessionController::requestSendAutologonEvent(AutologonEvent event) {
    _events.queueEvent<Event::Autologon>(event);
}

void SessionController::requestSendQlnV4AutoLoginAvailable(const std::wstring& userName,
                                                           const std::wstring& domainName) {
    _events.queueEvent<Event::SendQlnV4AutoLoginAvailable>(userName, domainName);
}

void SessionController::requestSendQlnV4AutoLoginUnavailable() {
    _events.queueEvent<Event::SendQlnV4AutoLoginUnavailable>();
}

void SessionController::onClipboardTextChanged(const std::string& text) {
    _events.queueEvent<Event::ClipboardChanged>(text);
}

void SessionController::onFileBrowserPermissionRequest() { _events.queueEvent<Event::FileBrowserPermissionRequest>(); }

void SessionController::onFileBrowserPermissionResponse(bool declined) {
    _events.queueEvent<Event::FileBrowserPermissionResponse>(declined);
}

void SessionController::onFatalErrorOccured(const interprocess::ipcmessages::FatalError& error) {
    _events.queueEvent<Event::FatalErrorOccurence>(error);
}

void SessionController::onLoggerProcessErrorOccured(const std::string& message) {
    _events.queueEvent<Event::EventBlockSendingFailed>(message);
}

void SessionController::onPermissionsGranted() { _events.queueEvent<Event::PermissionsGranted>(); }

void SessionController::onFileSendRequested(const std::string& path) {
    _events.queueEvent<Event::FileSendRequest>(path);
}

void SessionController::onFileSendCancelled(const std::string& guid) {
    _events.queueEvent<Event::FileSendCancelled>(guid);
}

void SessionController::onFileDownloadRequested(const std::string& guid, const std::string& path) {
    _events.queueEvent<Event::FileDownloadRequested>(guid, path);
}

void SessionController::onCustomerControllingAction(bool inProgress) {
    _events.queueEvent<Event::CustomerControllingAction>(inProgress);
}

void SessionController::resetRcPause() { _events.queueEvent<Event::ResetRcPause>(); }

// Just the sharing state is passed on; whatever else the message carries is not seen by the
// handler.
void SessionController::onCustomerScreenShareStateChanged(const interprocess::ipcmessages::ScreenShare& screenShare) {
    _events.queueEvent<Event::CustomerScreenShareStateChanged>(screenShare.state);
}

// The flag is atomic, so it is read directly on the calling thread without waiting for the queue.
bool SessionController::isMessageSentToBackend() const { return _messageSentToBackend.load(); }

// What the controller hands on.

void SessionController::send(const messagecomposer::Message& message, std::function<void(bool)> completion) {
    // The completion is not called for an empty message, so a caller that waits for it must allow
    // for that.
    if (message.empty()) {
        return;
    }
    _connection->requestSendMessage(message, std::move(completion));
}

void SessionController::sendToUi(const std::string& payload) { _ipc.send(helper::ApplicationType::AttendedUi, payload); }

void SessionController::sendToRemoteControl(const std::string& payload) {
    // Locking keeps the handler alive for the length of the call. If it is already gone, the
    // payload is dropped without an error and the session carries on.
    if (const auto handler = _messageHandler.lock()) {
        handler->processMessage(payload);
    }
}

void SessionController::addMetric(const char* tag, std::map<std::string, common::metrics::Value> values) {
    // Metrics are optional in the same way: with the collector gone the record is discarded, and
    // handlers that report one go on unchanged.
    if (const auto metrics = _metrics.lock()) {
        metrics->addRecord(common::metrics::Record(tag, std::move(values)));
    }
}

}  // namespace quillon::service
