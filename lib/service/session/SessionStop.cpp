#include "service/session/SessionController.h"

#include "service/ISessionParams.h"

#include "common/connection/IConnectionController.h"
#include "common/logging/ILogger.h"
#include "common/metrics/Tag.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/session/SessionChangeEvent.h"
#include "common/util/Version.h"

// How a session ends: once, for a stated reason, with the final message that
// reason asks for; and what changes of the console's logon session do.
namespace quillon::service {

namespace composer = messagecomposer;
using Reason = common::AttendedStopReasonType;
using EndReason = QuillonProtocol::Session::SessionEvents::EndReason;

namespace {

std::int32_t loginScreenEvent(common::SessionChangeEvent event) { return static_cast<std::int32_t>(event); }

const char* endReasonName(EndReason reason) {
    const char* name = QuillonProtocol::Session::SessionEvents::EnumNameEndReason(reason);
    return name != nullptr && *name != '\0' ? name : "Unknown";
}

}  // namespace

ISessionController::State SessionController::onStopSession(Reason reason) {
    if (_stopReason != Reason::None) {
        return currentState();
    }
    addMetric(common::metrics::Tag::RemoteControlSession::QuitReason,
              {{"version", std::string(common::util::kProgramVersion)}, {"reason", std::string(common::toString(reason))}});
    _logger->info("stop session: '%s'", common::toString(reason));
    stopChecks();
    switch (reason) {
        case Reason::RcFailed:
        case Reason::CustomerCancelledProxyAuthentication:
        case Reason::RestartAsService:
        case Reason::SessionChange:
            // Nothing to tell the backend.
            _messageSentToBackend = true;
            _connection->requestStop();
            break;
        case Reason::CustomerReboot:
        case Reason::AgentRebootRequest:
            sendFinalMessage(composer::ComposeReportCustomerRebooting(_params.GetSessionId()));
            break;
        case Reason::ForcedSessionTakeover: sendFinalMessage(composer::ComposeForcedSessionTakeoverMessage()); break;
        case Reason::SignOut:
            sendFinalMessage(composer::ComposeLoginScreenEvent(loginScreenEvent(common::SessionChangeEvent::SignOut)));
            break;
        default: sendFinalMessage(composer::ComposeCustomerSessionEnd(_params.GetSessionId())); break;
    }
    _stopReason = reason;
    notifyClients(&ISessionControllerClient::onSessionControllerDisconnecting, common::AttendedStopReason(reason));
    return State::Disconnecting;
}

void SessionController::sendFinalMessage(const composer::Message& message) {
    // Sent or refused, the stop goes on the same way.
    const auto finish = [this](bool /*sent*/) {
        _connection->requestStop();
        _messageSentToBackend = true;
    };
    if (message.empty()) {
        finish(false);
        return;
    }
    send(message, finish);
}

ISessionController::State SessionController::onConnectingStopSession(Reason reason) {
    // The connection is not open: there is no one to send a final message
    // to.
    _logger->info("stop session: '%s'", common::toString(reason));
    stopChecks();
    _connection->requestStop();
    _stopReason = reason;
    notifyClients(&ISessionControllerClient::onSessionControllerDisconnecting, common::AttendedStopReason(reason));
    return State::Disconnecting;
}

ISessionController::State SessionController::onEnded(EndReason reason) {
    _logger->info("session ended (reason: '%s')", endReasonName(reason));
    switch (reason) {
        case EndReason::TechnicianEndedTheSession:
        case EndReason::TechnicalHoldTimedOut: _events.queueEvent<Event::StopSession>(Reason::TechnicianClose); break;
        case EndReason::CustomerEndedTheSession: _events.queueEvent<Event::StopSession>(Reason::CustomerClose); break;
        default: break;
    }
    return currentState();
}

// Changes of the console's logon session arrive on the thread that posts
// them, in any state.
void SessionController::handleSessionChangeEvent(
    const std::shared_ptr<const common::events::LogonSessionChangeEvent>& event) {
    using Change = common::events::LogonSessionChangeType;
    const Change change = event->change();
    _logger->info("handleSessionChangeEvent: %s", common::events::toString(change));
    _params.SetLogonSessionChangeEvent(static_cast<std::uint32_t>(change));
    switch (change) {
        case Change::Locked:
            send(composer::ComposeLoginScreenEvent(loginScreenEvent(common::SessionChangeEvent::ScreenLock)));
            break;
        case Change::Unlocked:
            send(composer::ComposeLoginScreenEvent(loginScreenEvent(common::SessionChangeEvent::ScreenUnlock)));
            break;
        case Change::SignedIn:
            send(composer::ComposeLoginScreenEvent(loginScreenEvent(common::SessionChangeEvent::SignIn)));
            break;
        case Change::SignedOut: stopForLogonChange(Reason::SignOut, true); break;
        case Change::EndSession: stopForLogonChange(Reason::CustomerReboot, true); break;
        case Change::ChangeSession:
            if (_params.IsServiceMode()) {
                stopForLogonChange(Reason::SessionChange, false);
            }
            break;
        default: break;
    }
}

void SessionController::stopForLogonChange(Reason reason, bool waitForFinalMessage) {
    // The unattended agent's own session outlives the console session.
    if (_params.IsSessionFromUA()) {
        return;
    }
    stopSession(reason);
    if (!waitForFinalMessage) {
        return;
    }
    // The posting thread runs the scheduler's tasks until the final message
    // is out. A stop decided while connecting sends none: then the wait ends
    // with the session; and it never outlasts the limit.
    const auto deadline = _clock->now() + kFinalMessageWaitLimit;
    const auto waiting = [this, deadline] {
        return !_messageSentToBackend && currentState() != State::Done && _clock->now() < deadline;
    };
    _scheduler.runTasksUntil(waiting);
    if (!_messageSentToBackend && currentState() != State::Done) {
        _logger->warning("final message of the stop not handed to the backend in time");
    }
}

}  // namespace quillon::service
