/*
 * Runs the daemon's backend link: it connects with headers loaded from the parameters, waits to be
 * accepted, exchanges heartbeats, and turns backend, agent and system events into remote sessions,
 * updates or a stop. Delayed tasks carry the generation number they were queued with and compare
 * it with the current one before acting. Session requests, pushed by the backend or joined by PIN
 * code, meet in startRCSession once sessionBusy() is false, or wait in _pendingRequest when
 * forced. A stop leaves its reason in _stopType, which reaches the delegate when the connection
 * reports that it will not reconnect.
 */
#include "unattended/session/SessionController.h"

#include "unattended/applet/IAppletController.h"
#include "unattended/daemon/IUserInterfaceController.h"
#include "unattended/endpoints/IBackendEndpointCalls.h"
#include "unattended/protocol/AuthorizationHeader.h"
#include "unattended/protocol/DeviceReport.h"
#include "unattended/protocol/MessageRecognition.h"
#include "unattended/protocol/MessageSending.h"
#include "unattended/update/IUpdateController.h"

#include "common/connection/IConnectionController.h"
#include "common/events/IEventBus.h"
#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/params/IParams.h"
#include "common/platform/AddressInfo.h"
#include "common/platform/SystemInformation.h"
#include "common/util/Version.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/ipcmessages/Receivers.h"

#include <variant>

namespace quillon::unattended {

namespace {

namespace messages = interprocess::ipcmessages;
using StopType = common::UnattendedStopReasonType;
using Priority = common::ITaskQueue::TaskPriority;

constexpr std::int64_t kAuthenticationTimeoutMs = 60000;
// Stands in for tokens and the connection header in metric records, so a record shows that an
// event happened without carrying the credential itself.
constexpr const char* kMasked = "***";

// Inherits the call operator of each lambda into one overload set, so std::visit picks the handler
// by message type. A message type without a matching handler fails to compile instead of being
// ignored.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Negative when "to" is the earlier point. The cast drops fractions, so 19999.9 ms counts as 19999
// and is still below a limit of 20000.
std::int64_t millisecondsBetween(common::ISteadyClock::TimePoint from, common::ISteadyClock::TimePoint to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

std::unique_ptr<ISessionController> createSessionController(SessionControllerParts parts) {
    return std::make_unique<SessionController>(std::move(parts));
}

// A null clock falls back to the system's steady clock. The heartbeat times read _clock while
// being initialized, which works because the header declares _clock before them; members are
// initialized in declaration order, whatever the order of this list. The parameters and the IPC
// controller are held by reference and must outlive this object.
SessionController::SessionController(SessionControllerParts parts)
    : _queue(std::move(parts.queue)),
      _connectionController(std::move(parts.connectionController)),
      _appletController(std::move(parts.appletController)),
      _updateController(std::move(parts.updateController)),
      _endpointCalls(std::move(parts.endpointCalls)),
      _systemInformation(std::move(parts.systemInformation)),
      _addressInfo(std::move(parts.addressInfo)),
      _userInterface(parts.userInterface),
      _ipcController(parts.ipcController),
      _processManager(parts.processManager),
      _params(parts.params),
      _metricsCollector(std::move(parts.metricsCollector)),
      _logger(std::move(parts.logger)),
      _clock(parts.clock ? std::move(parts.clock) : common::ISteadyClock::system()),
      _lastBackendHeartbeat(_clock->now()),
      _lastOnlineLog(_lastBackendHeartbeat) {
    _connectionController->setDelegate(this);
    _logger->setSubFacility("Init");
    _ipcController.subscribe(this);
    _subscriptions.emplace_back(
        common::events::IEventBus::instance().subscribeAndNotify<common::events::LogonSessionChangeEvent>(
            this, &SessionController::handleSessionChangeEvent));
    loadConnectionHeaders();
}

// Shuts the callers off before the members go. Queued tasks and connection callbacks hold a bare
// "this", so the queue is finished and the delegate cleared first. The connection controller is
// then destroyed here by hand, while the logger and the other members it could still reach through
// callbacks exist; left to member order, it would go after them.
SessionController::~SessionController() {
    stopHeartbeatChecking();
    _queue->finish([](bool&, common::ITaskQueue::TaskId) {}, true);
    _ipcController.unsubscribe(this);
    _connectionController->setDelegate(nullptr);
    _connectionController.reset();
}

// The collector is held weakly: once its owner has released it, records are dropped silently and
// the caller carries on.
void SessionController::record(const char* tag, std::map<std::string, common::metrics::Value> values) const {
    if (const auto metrics = _metricsCollector.lock()) {
        metrics->addRecord(common::metrics::Record(tag, std::move(values)));
    }
}

void SessionController::recordIdle() const {
    record("unattended-state-idle", {{"version", std::string(common::util::kProgramVersion)}});
}

// Read from the parameters at each call, so a change of "Offline" also changes which agent's
// messages onIpcClientMessageReceived accepts.
helper::ApplicationType SessionController::agentRole() const {
    return _params.getValueAs<bool>("Offline", false) ? helper::ApplicationType::CustomerAttendedAppUi
                                                      : helper::ApplicationType::UnattendedUi;
}

void SessionController::loadConnectionHeaders() {
    unattended::loadConnectionHeaders(*_connectionController, _params);
    record("unattended-connection-request",
           {{"deviceToken", std::string(kMasked)},
            {"companyToken", std::string(kMasked)},
            {"connectionHeader", std::string(kMasked)}});
}

// The report is built afresh from the current parameters and system data, so a changed parameter
// must be stored before this is called.
void SessionController::sendDeviceUpdate() {
    sendToBackend(*_connectionController, makeDeviceReport(*_systemInformation, *_addressInfo, _params));
}

void SessionController::sendHeartbeat() { sendToBackend(*_connectionController, HeartBeatMsg{}); }

void SessionController::sendUninstallRequested() { sendToBackend(*_connectionController, UninstallRequested{}); }

void SessionController::persistDeviceToken(const std::string& token) { _params.setValue("DeviceToken", token); }

void SessionController::startSession(const std::string& url) {
    _logger->info("start session");
    loadConnectionHeaders();
    _connectionController->requestStart(url);
}

// The first stop wins: a sign-out followed by a shutdown still reports SignedOut to the delegate.
// Heartbeat checking ends first, so that a check already queued cannot ask for a reconnect while
// the link is being closed.
void SessionController::stopSession(StopType type) {
    if (_stopType != StopType::None) {
        return;
    }
    stopHeartbeatChecking();
    _connectionController->requestStop();
    _stopType = type;
}

// Headers are loaded again before the restart because the stored parameters, the device token
// among them, may have changed since the last connect.
void SessionController::requestReconnect() {
    _logger->warning("reconnect start");
    loadConnectionHeaders();
    _connectionController->requestRestart();
}

// Only sends the text to the backend. Neither the link nor a running session is ended here, which
// is why refuseSessionRequest can use it for a plain refusal.
void SessionController::onFatalErrorOccured(const std::string& message) {
    UnattendedError error;
    error.Message = message;
    sendToBackend(*_connectionController, error);
}

void SessionController::allPermissionsAreGranted() { _allPermissionsGranted = true; }

void SessionController::onConnectionControllerConnected(std::string, unsigned short, std::string, std::string) {
    sendDeviceUpdate();
    // The number is copied into the task below. If connection 1 drops, the counter goes to 2 and
    // the next connect makes it 3, so the first connection's check finds 3 instead of 1 and ends.
    const std::uint64_t connection = ++_connectionGeneration;
    // Being connected is not being accepted: the backend has 60 seconds from here to accept a
    // company or device token, which sets _authenticated. The task leaves its reschedule flag
    // alone, so it runs once per connect.
    _queue->push(
        [this, connection](bool&, common::ITaskQueue::TaskId) {
            // Only for the connection that pushed it, and never against a stop.
            if (connection != _connectionGeneration || _authenticated || _stopType != StopType::None) {
                return;
            }
            _logger->warning("Backend authentication timed out, reconnecting...");
            requestReconnect();
        },
        kAuthenticationTimeoutMs, Priority::Normal);
}

// Advancing the generation here retires the authentication check even if no new connection
// follows. When a reconnect is coming, the delegate is not told; it hears only of the final end,
// with StopType::None if nobody had asked for a stop.
void SessionController::onConnectionControllerDisconnected(bool willReconnect) {
    _authenticated = false;
    ++_connectionGeneration;
    stopHeartbeatChecking();
    record("unattended-disconnected",
           {{"deviceToken", std::string(kMasked)}, {"stopReason", std::string(common::toString(_stopType))}});
    if (!willReconnect) {
        if (auto* delegate = getDelegate()) {
            delegate->onSessionControllerDone(common::UnattendedStopReason(_stopType));
        }
    }
}

// Bytes that are not recognized as a backend message are dropped without an answer.
void SessionController::onConnectionControllerMessageReceived(const std::vector<std::uint8_t>& bytes) {
    const auto message = recognizeBackendMessage(bytes, *_logger);
    if (!message) {
        return;
    }
    std::visit(Overloaded{
                   [this](const HeartBeatMsg&) { _lastBackendHeartbeat = _clock->now(); },
                   [this](const DownloadApplet& request) { onSessionRequest(request); },
                   [this](const CompanyTokenAccepted& accepted) { onCompanyTokenAccepted(accepted); },
                   [this](const DeviceTokenAccepted&) { onDeviceTokenAccepted(); },
                   [this](const UpdateYourself& update) {
                       if (!_params.getValueAs<bool>("NoUpdate", false)) {
                           startUpdateFlow(update);
                       }
                   },
                   [this](const UninstallYourself&) {
                       _logger->info("UninstallYourself - Arrived");
                       stopSession(StopType::UninstallRequest);
                   },
                   [this](const SetDeviceName& name) { onSetDeviceName(name); },
                   [this](const UpdateDeviceToken& token) { onUpdateDeviceToken(token); },
               },
               *message);
}

// The backend has exchanged the company token for a device token. It is stored before the headers
// are loaded again, so that the next connect is prepared with the new token. Heartbeats start only
// now, after acceptance, and _authenticated disarms the pending authentication check.
void SessionController::onCompanyTokenAccepted(const CompanyTokenAccepted& message) {
    persistDeviceToken(message.DeviceToken);
    record("unattended-company-token-accepted", {{"receivedDeviceToken", std::string(kMasked)},
                                                 {"deviceToken", std::string(kMasked)},
                                                 {"companyToken", std::string(kMasked)}});
    recordIdle();
    _connectionController->sessionEstablished();
    loadConnectionHeaders();
    startHeartbeatChecking();
    _authenticated = true;
}

// Unlike the company token case, the token in use stays the same, so the connection headers need
// no reload.
void SessionController::onDeviceTokenAccepted() {
    persistDeviceToken(_params.getValue("DeviceToken", ""));
    record("unattended-device-token-accepted", {{"deviceToken", std::string(kMasked)}});
    recordIdle();
    _connectionController->sessionEstablished();
    startHeartbeatChecking();
    _authenticated = true;
}

// Stored first, because the report that follows is built from the parameters.
void SessionController::onSetDeviceName(const SetDeviceName& message) {
    _params.setValue("DeviceName", message.DeviceName);
    sendDeviceUpdate();
}

// The order matters: requestReconnect loads the headers from the parameters, so a token stored
// after it would miss the new connection.
void SessionController::onUpdateDeviceToken(const UpdateDeviceToken& message) {
    persistDeviceToken(message.Token);
    record("unattended-update-device-token", {{"receivedDeviceToken", std::string(kMasked)},
                                              {"deviceToken", std::string(kMasked)},
                                              {"oldDeviceToken", std::string(kMasked)}});
    requestReconnect();
}

// Called on each acceptance. The new generation ends any check still queued from an earlier one,
// and the settings are read once here, so changed values apply from the next start.
void SessionController::startHeartbeatChecking() {
    _logger->info("start heartbeat checking");
    _heartbeatChecking = true;
    const std::uint64_t generation = ++_heartbeatGeneration;
    // The timeout counts from this acceptance. With the old time left in place, a link that had
    // been down for longer than the timeout would be judged dead at its first check.
    _lastBackendHeartbeat = _clock->now();
    _lastOnlineLog = _lastBackendHeartbeat;
    const auto timeoutMs = static_cast<std::int64_t>(_params.getValueAs<std::uint64_t>("HeartbeatTimeoutInMs", 20000));
    const auto periodMs = static_cast<std::int64_t>(_params.getValueAs<std::uint64_t>("HeartbeatPeriodInMs", 3000));
    const auto onlineMinutes = static_cast<std::int64_t>(_params.getValueAs<std::uint64_t>("OnlineLogPeriodInM", 60));
    _queue->push(
        [this, generation, timeoutMs, periodMs, onlineMinutes](bool& reschedule, common::ITaskQueue::TaskId) {
            heartbeatCheck(reschedule, generation, timeoutMs, periodMs, onlineMinutes);
        },
        periodMs, Priority::Normal);
}

// The flag alone would not do: if checking starts again before a queued check runs, the flag is
// true once more. The number still differs: a check of generation 5 finds 6 after the stop and 7
// after the new start.
void SessionController::stopHeartbeatChecking() {
    _logger->info("stop heartbeat checking");
    _heartbeatChecking = false;
    ++_heartbeatGeneration;
}

// Runs once per period and keeps itself going by setting reschedule at its end; each early return
// therefore ends the chain.
void SessionController::heartbeatCheck(bool& reschedule, std::uint64_t generation, std::int64_t timeoutMs,
                                       std::int64_t, std::int64_t onlinePeriodMinutes) {
    // A check of an earlier acceptance ends: one heartbeat per period.
    if (!_heartbeatChecking || generation != _heartbeatGeneration) {
        return;
    }
    sendHeartbeat();
    const auto now = _clock->now();
    // With the defaults of 20000 and 3000 ms and a silent backend, the check at about 18 s passes
    // and the one at about 21 s asks for a reconnect. The chain ends there, and the next
    // acceptance starts a new one.
    if (millisecondsBetween(_lastBackendHeartbeat, now) >= timeoutMs) {
        _logger->warning("heartbeat timeout");
        requestReconnect();
        return;
    }
    if (millisecondsBetween(_lastOnlineLog, now) > onlinePeriodMinutes * 60000) {
        _lastOnlineLog = now;
        _logger->debug("Connection is online.");
    }
    reschedule = true;
}

// A free daemon starts the session at once. A busy one refuses an ordinary request but keeps a
// forced one in _pendingRequest; a later forced request replaces an earlier one, so at most one
// waits.
void SessionController::onSessionRequest(const DownloadApplet& request) {
    record("unattended-session-requested", {{"inRcSession", static_cast<std::int32_t>(_rcSessionRunning ? 1 : 0)}});
    if (!sessionBusy()) {
        startRCSession(request);
        return;
    }
    if (request.isForced()) {
        record("unattended-session-forced-takeover");
        _pendingRequest = request;
        // Parameters still on their way are dropped when they arrive;
        // anything later is stopped.
        if (_preparing == Preparing::Fetching) {
            return;
        }
        // The waiting request is not started here. It is taken up by rcSessionEnded, once the
        // session in its way has been reported as over.
        if (auto* delegate = getDelegate()) {
            delegate->stopRemoteSession(common::UnattendedStopReason(StopType::ForcedSessionTakeover));
        }
        return;
    }
    refuseSessionRequest();
}

void SessionController::refuseSessionRequest() {
    record("unattended-session-failed", {{"message", std::string("another session is running")}});
    onFatalErrorOccured(
        "Session start is rejected because, another session is currently running. Error: "
        "RejectedConnectionRequestOtherSessionIsInProgress InstallationId: " +
        _params.getValue("InstallationId", "") + " Ongoing sessionId: " + _params.getValue("SessionId", ""));
}

// Picks one of two ways. Without all permissions the applet is started from the request's
// addresses, with absent optional fields passed as empty strings. Otherwise the session runs
// inside the daemon, which needs its parameters first.
void SessionController::startRCSession(const DownloadApplet& request) {
    if (!_allPermissionsGranted) {
        _logger->info("Some persmissions are missing for embedded remote session, start applet download.");
        _appletController->startApplet(request.DownloadUrl, request.GetBinariesUrl.value_or(""),
                                       request.GetParamsUrl.value_or(""), request.Version.value_or(""));
        return;
    }
    if (!request.GetParamsUrl) {
        _logger->error("Downloadparam url is missing");
        return;
    }
    // Set before the download is asked for, so that requests arriving meanwhile find sessionBusy()
    // true. The callback clears it again, whether or not the parameters were written.
    _preparing = Preparing::Fetching;
    _appletController->downloadParams(*request.GetParamsUrl, [this](bool written) { onSessionParamsFetched(written); });
}

void SessionController::onSessionParamsFetched(bool written) {
    _preparing = Preparing::None;
    if (_pendingRequest.GetParamsUrl) {
        // A forced request came while these parameters were on their way: it
        // takes over a session that never started.
        _logger->info("A forced session request takes over the session being prepared");
        // Copied because startRCSession takes a reference and the member is cleared before the
        // call. Were it not cleared, the next fetch would find it again and fetch once more
        // instead of starting the session.
        const DownloadApplet next = _pendingRequest;
        _pendingRequest.clear();
        startRCSession(next);
        return;
    }
    // Only parameters just fetched may start a session: an earlier file would
    // start an old one.
    if (!written) {
        _logger->error("The session's parameters were not fetched; no session is started");
        installWaitingUpdate();
        return;
    }
    // On true the daemon stays busy in Starting until rcSessionStarted or rcSessionEnded is
    // called. Without a delegate, or on false, no session is coming, so an update that waited may
    // go ahead.
    if (auto* delegate = getDelegate(); delegate != nullptr && delegate->startRemoteSession()) {
        _preparing = Preparing::Starting;
        return;
    }
    installWaitingUpdate();
}

void SessionController::rcSessionStarted() {
    _rcSessionRunning = true;
    _preparing = Preparing::None;
    _pendingRequest.clear();
    record("unattended-state-insession", {{"version", std::string(common::util::kProgramVersion)}});
}

// A waiting session goes before a waiting update: the update is tried only when no request is
// pending, and otherwise gets its turn when that next session ends or fails to start.
void SessionController::rcSessionEnded() {
    _rcSessionRunning = false;
    _preparing = Preparing::None;
    recordIdle();
    if (_pendingRequest.GetParamsUrl) {
        // Taken out as it starts: from now on it is the request under way.
        const DownloadApplet next = _pendingRequest;
        _pendingRequest.clear();
        startRCSession(next);
    } else {
        installWaitingUpdate();
    }
}

// Turns a PIN code into a session request by asking the backend for the download parameters. The
// busy test is made twice, before asking and again when the answer comes, since the daemon may
// have become busy in between.
void SessionController::onJoinSessionRequest(const std::string& pinCode) {
    // The running session's parameter file is also its resume file: a new
    // session's parameters must not replace it.
    if (sessionBusy()) {
        refuseSessionRequest();
        return;
    }
    if (!_endpointCalls) {
        _logger->error("RequestAppletDownloadParam failed.");
        return;
    }
    const bool sent = _endpointCalls->requestAppletDownloadParam(pinCode, [this](bool ok, const DownloadApplet& request) {
        if (!ok) {
            _logger->error("RequestAppletDownloadParam failed.");
            return;
        }
        // Another request may have come while the backend was asked.
        if (sessionBusy()) {
            refuseSessionRequest();
            return;
        }
        startRCSession(request);
    });
    if (!sent) {
        _logger->error("RequestAppletDownloadParam failed.");
    }
}

// Messages from any other role than the current agent's are ignored. The handlers are registered
// anew for each message and serve this one dispatch.
void SessionController::onIpcClientMessageReceived(const helper::ApplicationType& sender,
                                                   const std::string& payload) {
    if (sender != agentRole()) {
        return;
    }
    interprocess::IpcMessageDispatcher<messages::receivers::UnattendedSessionController> dispatcher(*_logger);
    dispatcher.on<messages::CustomerJoinSessionRequest>(
        [this](const messages::CustomerJoinSessionRequest& request) { onJoinSessionRequest(request.pinCode); });
    dispatcher.on<messages::CustomerUninstallRequest>([this](const messages::CustomerUninstallRequest&) {
        // Sent before the stop, while the link is still there to carry it.
        sendUninstallRequested();
        stopSession(StopType::UninstallRequest);
    });
    dispatcher.on<messages::ProxyPasswordResponse>([this](const messages::ProxyPasswordResponse& response) {
        // Both fields must be filled. An empty user name or password is taken as a cancelled
        // dialog and stops the session for good instead of retrying.
        if (!response.username.empty() && !response.password.empty()) {
            _connectionController->setProxyUserPass(response.username, response.password);
            _connectionController->requestRestart();
            return;
        }
        _logger->info("Customer canceled proxy credentials dialog.");
        stopSession(StopType::CustomerCancelledProxyAuthentication);
    });
    dispatcher.dispatch(payload);
}

// Only asks. The answer comes back later as a ProxyPasswordResponse in onIpcClientMessageReceived;
// if the user interface is gone, nothing is asked.
void SessionController::onConnectionControllerRequestProxyCredentials(const std::string& description) {
    _logger->debug("Requesting Proxy Credentials");
    if (const auto userInterface = _userInterface.lock()) {
        userInterface->sendIpcMessageToUi(
            interprocess::IpcMessage::ToString(messages::ProxyPasswordRequest{description, ""}));
    }
}

void SessionController::handleSessionChangeEvent(
    const std::shared_ptr<const common::events::LogonSessionChangeEvent>& event) {
    const auto change = event->change();
    _logger->info("handleSessionChangeEvent: %s", common::events::toString(change));
    // Each change is stored as its number, including those that stop nothing below.
    _params.setValueAs<std::uint32_t>("LogonSessionChangeEvent", static_cast<std::uint32_t>(change));
    using Change = common::events::LogonSessionChangeType;
    if (change == Change::SignedOut) {
        stopSession(StopType::SignedOut);
    } else if (change == Change::EndSession) {
        stopSession(StopType::SystemShutdown);
    } else if (change == Change::ChangeSession) {
        stopSession(StopType::SessionChange);
    }
}

}  // namespace quillon::unattended
