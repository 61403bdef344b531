/*
 * Turns one remote-access event from the backend into a notice for the chat window, a change to
 * the stored screen-share flags and a state for the clients, as far as its kind calls for them.
 * Live and replayed events take the same path. The flags outlast the event, so what one event
 * stores decides how a later start by the customer is read.
 */
#include "service/session/SessionController.h"

#include "service/ISessionParams.h"
#include "service/session/RemoteAccess.h"
#include "service/session/SessionSystemMessages.h"
#include "service/session/protocol/BackendMessageReader.h"

#include "common/logging/ILogger.h"

#include <optional>
#include <string>

// The technician's and the customer's remote access as the backend reports
// it: the chat window's notices, the two screen-share flags of the session
// parameters, and the screen-sharing state the clients hear of.
namespace quillon::service {

namespace backendevents = QuillonProtocol::Session::SessionEvents;
using remoteaccess::Initiator;
using RemoteAccessKind = remoteaccess::protocol::RemoteAccessEvent;
using ScreenShareState = interprocess::ipcmessages::ScreenShare::State;

void SessionController::onRemoteAccessEventReceived(const backendevents::SessionEventPayload& event, bool missed) {
    const auto* access = remoteaccess::remoteAccessOf(event);
    if (access == nullptr) {
        return;
    }
    _logger->debug("RemoteAccessEventPayload event received: '%s'",
                   remoteaccess::protocol::EnumNameRemoteAccessEvent(access->event_type()));
    // An event without its body is dropped before the notice, so a bare Paused or Resumed cannot
    // flip a flag.
    if (access->event() == nullptr) {
        return;
    }
    const std::string id = textOf(event.id());
    const std::int64_t time = event.time();
    // A replayed event updates the flags without telling the clients.
    const char* when = missed ? "History" : "Active";
    // This has to precede the switch: for a start it stores _lastRemoteAccessType, which the pause
    // command below sends.
    requestRemoteAccessNotice(*access, id, time, _technicianName);
    // Stays empty for a pause, a resume and an initiator that is neither technician nor customer;
    // the clients then hear nothing.
    std::optional<ScreenShareState> screenShare;
    switch (access->event_type()) {
        case RemoteAccessKind::Started: {
            const Initiator initiator = remoteaccess::initiatorOf(*access);
            if (initiator == Initiator::Technician) {
                _logger->info("QuillonProtocol - Started - Tech!");
                _params.SetAgentScreenShareStatus(true);
                screenShare = ScreenShareState::TechnicianStarted;
            } else if (initiator == Initiator::Customer) {
                // The technician's flag is tested first and wins. With both flags set, a customer
                // start is reported as TechnicianStarted and no pause is sent; with only the
                // customer's flag set, the pause goes out and CustomerPaused is reported.
                if (_params.GetAgentScreenShareStatus()) {
                    _logger->info("QuillonProtocol - Started - Customer overrode to Technician! - %s", when);
                    screenShare = ScreenShareState::TechnicianStarted;
                } else if (!_params.GetCustomerScreenShareStatus()) {
                    _logger->info("QuillonProtocol - Started - Customer! - %s", when);
                    screenShare = ScreenShareState::CustomerStarted;
                } else {
                    // The user paused the sharing before the technician
                    // started it: it stays paused.
                    _logger->info("QuillonProtocol - Started - Customer overrode to Paused! - %s", when);
                    send(messagecomposer::ComposeSendCustomerScreenShareCommand(
                        _params.GetSessionId(), CustomerScreenSharingCommand::Pause, _lastRemoteAccessType));
                    screenShare = ScreenShareState::CustomerPaused;
                }
            }
            break;
        }
        case RemoteAccessKind::Ended: {
            const Initiator initiator = remoteaccess::initiatorOf(*access);
            if (initiator == Initiator::Technician) {
                _logger->info("QuillonProtocol - Ended - Technician!");
                // Cleared so that the next start by the customer is no longer taken for the
                // technician's.
                _params.SetAgentScreenShareStatus(false);
                screenShare = ScreenShareState::TechnicianEnded;
            } else if (initiator == Initiator::Customer) {
                // Neither flag changes here, so a pause outlasts the end of the sharing and
                // applies to the next customer start.
                _logger->info("QuillonProtocol - Ended - Customer!");
                screenShare = ScreenShareState::CustomerEnded;
            }
            break;
        }
        case RemoteAccessKind::Paused:
            _logger->info("QuillonProtocol - Paused! - %s", when);
            // True stands for paused, not for sharing.
            _params.SetCustomerScreenShareStatus(true);
            break;
        case RemoteAccessKind::Resumed:
            _logger->info("QuillonProtocol - Resumed!- %s", when);
            _params.SetCustomerScreenShareStatus(false);
            break;
        default: break;
    }
    if (screenShare && !missed) {
        notifyClients(&ISessionControllerClient::onSessionControllerScreenShare, *screenShare);
    }
}

// Also called by handleMissedSystemMessages, which passes the technician's name it gathered from
// the list instead of _technicianName. The initiator is not looked at, so a start by the customer
// gives a notice too; an end gives none.
void SessionController::requestRemoteAccessNotice(const remoteaccess::protocol::RemoteAccessEventPayload& access,
                                                  const std::string& id, std::int64_t time,
                                                  const std::string& technician) {
    namespace sm = systemmessages;
    switch (access.event_type()) {
        case RemoteAccessKind::Started:
            // Kept beyond the notice, because customer screen-share commands carry it. After a run
            // through the missed events it holds the type of the last start listed.
            _lastRemoteAccessType = access.remoteAccessType();
            requestSendSystemMessageToUi(sm::kRemoteAccessNotice,
                                         _lastRemoteAccessType == messagecomposer::RemoteAccessType::RemoteControl
                                             ? sm::kRemoteControlStarted
                                             : sm::kRemoteViewStarted,
                                         id, time, {technician});
            break;
        case RemoteAccessKind::Paused:
            requestSendSystemMessageToUi(sm::kSessionNotice, sm::kScreenSharePaused, id, time, {technician});
            break;
        case RemoteAccessKind::Resumed:
            requestSendSystemMessageToUi(sm::kSessionNotice, sm::kScreenShareResumed, id, time, {technician});
            break;
        default: break;
    }
}

}  // namespace quillon::service
