#include "service/session/SessionController.h"

#include "service/ISessionParams.h"
#include "service/session/RemoteAccess.h"
#include "service/session/SessionSystemMessages.h"
#include "service/session/protocol/BackendMessageReader.h"

#include "common/logging/ILogger.h"

#include <algorithm>
#include <string>
#include <vector>

// The backend's acceptance of the connection request, and what the session
// recovers from the events it missed while it was disconnected.
namespace quillon::service {

namespace channel = QuillonProtocol::Channels::BackendToApplet;
namespace backendevents = QuillonProtocol::Session::SessionEvents;
using remoteaccess::Initiator;
using remoteaccess::initiatorOf;
using remoteaccess::remoteAccessOf;
using SessionEvent = backendevents::SessionEvent;
using SessionEventPayload = backendevents::SessionEventPayload;

void SessionController::onConnectToSessionAccepted(const channel::ConnectToSessionAccepted* accepted) {
    notifyClients(&ISessionControllerClient::onSessionControllerSessionAccepted);
    startHeartbeatChecking();
    startInputFailChecking();
    if (accepted == nullptr || accepted->missedEvents() == nullptr) {
        return;
    }
    const std::string storedLastEventId = _params.GetLastEventId();
    std::vector<const SessionEventPayload*> replay;
    // Of these only the last of each kind matters.
    const SessionEventPayload* lastHold = nullptr;
    const SessionEventPayload* lastReturn = nullptr;
    const SessionEventPayload* lastClipboardToggle = nullptr;
    const SessionEventPayload* lastTechnicianAccess = nullptr;
    const SessionEventPayload* lastCustomerAccess = nullptr;
    // A remote access counts only when it came after the last event the
    // session handled before it lost the connection.
    bool reached = false;
    std::string lastId;
    for (const SessionEventPayload* event : *accepted->missedEvents()) {
        const std::string id = textOf(event->id());
        _logger->trace("missed session event: '%s', id: '%s'", backendevents::EnumNameSessionEvent(event->event_type()),
                       id.c_str());
        lastId = id;
        if (id == storedLastEventId) {
            reached = true;
            if (event->event_type() ==
                SessionEvent::QuillonProtocol_Session_RemoteAccessEvents_RemoteAccessEventPayload) {
                continue;
            }
        }
        switch (event->event_type()) {
            case SessionEvent::PickedUp:
            case SessionEvent::RecordingStarted:
            case SessionEvent::RecordingStopped: replay.push_back(event); break;
            case SessionEvent::Ended:
                // The session is over: nothing else of the list matters. An
                // end without its table is no end.
                if (event->event_as_Ended() == nullptr) {
                    break;
                }
                onSessionEventReceived(event, true);
                return;
            case SessionEvent::PutOnTechnicalHold: lastHold = event; break;
            case SessionEvent::ReturnedFromTechnicalHold: lastReturn = event; break;
            case SessionEvent::ClipboardSyncToggled: lastClipboardToggle = event; break;
            case SessionEvent::QuillonProtocol_Session_RemoteAccessEvents_RemoteAccessEventPayload: {
                const auto* access = remoteAccessOf(*event);
                if (!reached || access == nullptr) {
                    break;
                }
                const Initiator initiator = initiatorOf(*access);
                if (initiator == Initiator::Technician) {
                    lastTechnicianAccess = event;
                } else if (initiator == Initiator::Customer) {
                    lastCustomerAccess = event;
                }
                break;
            }
            default: break;
        }
    }
    for (const SessionEventPayload* last :
         {lastClipboardToggle, lastHold, lastReturn, lastCustomerAccess, lastTechnicianAccess}) {
        if (last != nullptr) {
            replay.push_back(last);
        }
    }
    // The time order decides, for one, whether the session ends up picked up
    // or on hold.
    std::stable_sort(replay.begin(), replay.end(), [](const SessionEventPayload* a, const SessionEventPayload* b) {
        return a->time() < b->time();
    });
    for (const SessionEventPayload* event : replay) {
        onSessionEventReceived(event, true);
    }
    if (lastId != _params.GetLastEventId()) {
        _params.SetLastEventId(lastId);
    }
    handleMissedSystemMessages(accepted);
}

// The chat lines and system messages of the missed events, in the order the
// backend lists them; the histories recognise the ones already shown.
void SessionController::handleMissedSystemMessages(const channel::ConnectToSessionAccepted* accepted) {
    namespace sm = systemmessages;
    if (accepted == nullptr || accepted->missedEvents() == nullptr) {
        return;
    }
    // Only the events before a line tell who the technician was.
    std::string technician;
    for (const SessionEventPayload* event : *accepted->missedEvents()) {
        const std::string id = textOf(event->id());
        const std::int64_t time = event->time();
        switch (event->event_type()) {
            case SessionEvent::PickedUp:
                if (const auto* pickedUp = event->event_as_PickedUp();
                    pickedUp != nullptr && pickedUp->technicianName() != nullptr) {
                    technician = pickedUp->technicianName()->str();
                }
                break;
            case SessionEvent::ChatMessageReceived:
                if (const auto* chat = event->event_as_ChatMessageReceived()) {
                    requestSendChatMessageToUi(textOf(chat->message()), id, time, chat->source(), true);
                }
                break;
            case SessionEvent::QuillonProtocol_Session_RemoteAccessEvents_RemoteAccessEventPayload:
                if (const auto* access = remoteAccessOf(*event)) {
                    requestRemoteAccessNotice(*access, id, time, technician);
                }
                break;
            case SessionEvent::RecordingStarted:
                requestSendSystemMessageToUi(sm::kSessionNotice, sm::kRecordingStarted, id, time, {});
                break;
            case SessionEvent::RecordingStopped:
                requestSendSystemMessageToUi(sm::kSessionNotice, sm::kRecordingStopped, id, time, {});
                break;
            default: break;
        }
    }
}

}  // namespace quillon::service
