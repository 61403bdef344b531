#pragma once

#include "quillonprotocol/SessionEvents_generated.h"

#include <cstdint>

// Reading the backend's remote-access events.
namespace quillon::service::remoteaccess {

namespace protocol = QuillonProtocol::Session::RemoteAccessEvents;

// Who started or ended a remote access: the technician (also when the event
// does not say), the Mac's user, someone else; none for the other kinds.
enum class Initiator { Technician, Customer, Other, None };

inline const protocol::RemoteAccessEventPayload* remoteAccessOf(
    const QuillonProtocol::Session::SessionEvents::SessionEventPayload& event) {
    return event.event_as_QuillonProtocol_Session_RemoteAccessEvents_RemoteAccessEventPayload();
}

inline Initiator initiatorOf(const protocol::RemoteAccessEventPayload& access) {
    const protocol::RemoteAccessInitiator* initiator = nullptr;
    if (const auto* started = access.event_as_Started()) {
        initiator = started->initiator();
    } else if (const auto* ended = access.event_as_Ended()) {
        initiator = ended->initiator();
    } else {
        return Initiator::None;
    }
    const std::int16_t role = initiator != nullptr ? initiator->role() : 0;
    return role == 0 ? Initiator::Technician : role == 1 ? Initiator::Customer : Initiator::Other;
}

}  // namespace quillon::service::remoteaccess
