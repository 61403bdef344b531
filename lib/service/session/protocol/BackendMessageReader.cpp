/*
 * Checks received bytes in stages and gives back a typed view of them, or null. Size comes first,
 * then structure, then the payload's member number, then the presence of its table, and no field
 * is read before the structure check has passed.
 */
#include "service/session/protocol/BackendMessageReader.h"

#include "common/logging/ILogger.h"

namespace quillon::service {

namespace channel = QuillonProtocol::Channels::BackendToApplet;

const channel::Message* readBackendMessage(const std::vector<std::uint8_t>& bytes, const common::ILogger& logger) {
    // The verifier asserts on buffers it cannot address; no web-socket
    // message of the session comes near that size.
    const bool addressable = bytes.size() < FLATBUFFERS_MAX_BUFFER_SIZE;
    flatbuffers::Verifier verifier(bytes.data(), addressable ? bytes.size() : 0);
    if (!addressable || !verifier.VerifyBuffer<channel::Message>(nullptr)) {
        logger.warning("dropped a received message of %zu bytes: not a well-formed backend message", bytes.size());
        return nullptr;
    }
    const auto* message = channel::GetMessage(bytes.data());
    const auto type = message->payload_type();
    if (type != channel::Payload::Heartbeat) {
        logger.debug("message received: '%s'", channel::EnumNamePayload(type));
    }
    // The verifier lets an unknown member number through, so such a message gets this far and ends
    // here without a warning.
    if (type == channel::Payload::NONE || type > channel::Payload::MAX) {
        return nullptr;
    }
    // An absent payload table also passes the verifier. For these three types a caller may
    // therefore get a message whose payload is null.
    const bool needsTable = type != channel::Payload::Heartbeat && type != channel::Payload::ConnectToSessionRejected &&
                            type != channel::Payload::ConnectToSessionAccepted;
    if (needsTable && message->payload() == nullptr) {
        logger.warning("dropped a received '%s' message: its payload is missing", channel::EnumNamePayload(type));
        return nullptr;
    }
    return message;
}

}  // namespace quillon::service
