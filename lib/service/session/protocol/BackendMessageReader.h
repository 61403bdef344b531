#pragma once

#include "quillonprotocol/BackendToApplet_generated.h"

#include <cstdint>
#include <string>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace quillon::service {

// The backend's message in bytes received on the session's web socket, or
// null when the bytes are to have no effect. Only bytes that the FlatBuffers
// verifier finds a well-formed buffer of the backend's root are read; the
// others, and messages whose payload table is missing, are dropped with a
// warning, except a heartbeat, a rejection and an acceptance, whose handling
// needs no table. Every message but a heartbeat is logged at debug level with
// its payload's name; a message without a payload type or with a member the
// session does not know has no effect. The message points into the bytes,
// which must outlive it.
const QuillonProtocol::Channels::BackendToApplet::Message* readBackendMessage(const std::vector<std::uint8_t>& bytes,
                                                                              const common::ILogger& logger);

// A text field of a received table; an absent one reads as empty.
inline std::string textOf(const flatbuffers::String* value) {
    return value != nullptr ? value->str() : std::string();
}

}  // namespace quillon::service
