/*
 * Handles the events that open, announce, hold, restore and end the backend connection; each
 * handler does its step and returns the state the machine takes next. A normal run goes from Init
 * through Connecting and Connected to PickedUp. A hold leads back to Connected, a lost connection
 * to Connecting or Done, and a question for proxy credentials makes a detour through Halted. Where
 * a handler finds that the session must end, it queues a StopSession event and keeps its state, so
 * the stop is handled as an event of its own.
 */
#include "service/session/SessionController.h"

#include "service/ISessionParams.h"

#include "common/connection/IConnectionController.h"
#include "common/logging/ILogger.h"
#include "common/metrics/Tag.h"
#include "common/platform/AddressInfo.h"
#include "common/session/SessionChangeEvent.h"
#include "common/util/ProcessUtils.h"
#include "common/util/Version.h"

// The session's connection to the backend: start, announcement, pickup and
// hold, reconnection, proxy credentials, and the failures that end it.
namespace quillon::service {

namespace composer = messagecomposer;

ISessionController::State SessionController::onInitStartSession() {
    _logger->info("start session");
    _connection->requestStart(_params.GetWebsocketUrl());
    // False marks a first connect; onDisconnected makes the same call with true while a lost
    // connection is being reopened.
    notifyClients(&ISessionControllerClient::onSessionControllerConnecting, false);
    return State::Connecting;
}

ISessionController::State SessionController::onConnectingConnected(std::string proxyHost, std::uint16_t proxyPort,
                                                                   std::string proxyUser, std::string proxyPassword) {
    addMetric(common::metrics::Tag::Health::SessionConnected,
              {{"version", std::string(common::util::kProgramVersion)}, {"lastEventId", _params.GetLastEventId()}});
    send(composer::ComposeConnectToSession(_params.GetSessionId(), "", composer::ClientType::MacApplet,
                                           _params.IsServiceMode(), _addressInfo->getHostName(),
                                           _addressInfo->getIpAddress(), _addressInfo->getAllMacAddresses()));
    // The parameters are moved from here, so any further use of the proxy strings has to come
    // before this line.
    const interprocess::ipcmessages::ProxyInfo proxy{std::move(proxyHost), proxyPort, std::move(proxyUser),
                                                     std::move(proxyPassword)};
    notifyClients(&ISessionControllerClient::onSessionControllerConnected, proxy);
    return State::Connected;
}

ISessionController::State SessionController::onConnectedPickedUp() {
    _connection->sessionEstablished();
    const common::util::LogonState logonState = common::util::getLogonState();
    _logger->info("Picked up. Actual logon state: %s", common::util::toString(logonState));
    // The technician's side learns the present state through the event that would have led to it:
    // a Mac at the login window sends SignOut, a locked one ScreenLock, and any other state sends
    // nothing.
    if (logonState == common::util::LogonState::Logon) {
        send(composer::ComposeLoginScreenEvent(static_cast<std::int32_t>(common::SessionChangeEvent::SignOut)));
    } else if (logonState == common::util::LogonState::Lock) {
        send(composer::ComposeLoginScreenEvent(static_cast<std::int32_t>(common::SessionChangeEvent::ScreenLock)));
    }
    // The pause names the kind of remote access last started, which is RemoteControl until a start
    // has recorded another.
    if (_params.GetCustomerScreenShareStatus()) {
        send(composer::ComposeSendCustomerScreenShareCommand(_params.GetSessionId(), CustomerScreenSharingCommand::Pause,
                                                             _lastRemoteAccessType));
    }
    notifyClients(&ISessionControllerClient::onSessionControllerPickedUp);
    return State::PickedUp;
}

ISessionController::State SessionController::onPickedUpHold() {
    _logger->info("hold");
    notifyClients(&ISessionControllerClient::onSessionControllerHold);
    return State::Connected;
}

ISessionController::State SessionController::onPickedUpReconnectSession() {
    _logger->info("request reconnect session");
    _connection->requestRestart();
    // The state stays as it is here; onDisconnected moves it to Connecting once the connection
    // reports the break with reconnecting set.
    return currentState();
}

ISessionController::State SessionController::onDisconnected(bool reconnecting) {
    _logger->info("session disconnected (reconnecting: %d)", reconnecting ? 1 : 0);
    // Both outcomes need the checks off: a heartbeat check left running would measure the silence
    // of a connection that is already gone.
    stopChecks();
    if (reconnecting) {
        // The connection controller opens the web socket again by its own
        // rule; the next Connected announces the Mac again.
        notifyClients(&ISessionControllerClient::onSessionControllerConnecting, true);
        return State::Connecting;
    }
    _logger->error("unable to connect to websocket");
    notifyClients(&ISessionControllerClient::onSessionControllerDone, common::AttendedStopReason(_stopReason));
    return State::Done;
}

// The flag is ignored because a stop is already under way: even a report with reconnecting set to
// true ends in Done.
ISessionController::State SessionController::onDisconnectingDisconnected(bool /*reconnecting*/) {
    _logger->info("disconnected, session done");
    notifyClients(&ISessionControllerClient::onSessionControllerDone, common::AttendedStopReason(_stopReason));
    return State::Done;
}

// Proxy credentials: the user interface has been asked; the answer comes
// back through IPC.

ISessionController::State SessionController::onConnectingProxyAuthenticationRequired() {
    _logger->info("Proxy information is necessary session controller goes to halted state.");
    return State::Halted;
}

// Both values must be filled in for a new attempt. A user name with an empty password counts as a
// cancelled question, just like two empty values, and leads to the stop below.
ISessionController::State SessionController::onHaltedProxyAuthenticationFinished(std::wstring user,
                                                                                std::wstring password) {
    // The credentials are set before the restart is requested, so that the new attempt can use
    // them.
    _connection->setProxyUserPass(user, password);
    if (!user.empty() && !password.empty()) {
        _connection->requestRestart();
        return State::Connecting;
    }
    _events.queueEvent<Event::StopSession>(common::AttendedStopReasonType::CustomerCancelledProxyAuthentication);
    return currentState();
}

ISessionController::State SessionController::onPermissionsGrantedEvent() {
    if (ISessionControllerDelegate* delegate = getDelegate()) {
        delegate->onPermissionsGranted();
    }
    return currentState();
}

ISessionController::State SessionController::onFatalErrorOccurence(interprocess::ipcmessages::FatalError error) {
    addMetric(common::metrics::Tag::Health::FatalErrorPickedUp, {{"message", error.message}});
    send(composer::ComposeComponentFailureMessage(static_cast<std::int32_t>(error.type), error.message));
    // The metric and the failure message go out for any fatal error, but one that doesn't require
    // a restart leaves the session running.
    if (error.requiredAction == interprocess::ipcmessages::FatalError::RequiredAction::Restart) {
        _events.queueEvent<Event::StopSession>(common::AttendedStopReasonType::RcFailed);
    }
    return currentState();
}

}  // namespace quillon::service
