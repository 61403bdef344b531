/*
 * Builds the two messages that sit directly in the root's payload union, without a command or
 * event wrapper: the heartbeat and the session connection.
 */
#include "service/session/protocol/MessageComposer.h"

namespace quillon::service::messagecomposer {

namespace channel = QuillonProtocol::Channels::AppletToBackend;

Message ComposeHeartbeat() {
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    return ComposeMessage(builder, channel::CreateHeartbeat(builder));
}

Message ComposeConnectToSession(const std::string& sessionId, const std::string& extraInfo, ClientType clientType,
                                bool isServiceMode, const std::string& hostName, const std::string& ipAddresses,
                                const std::string& macAddresses) {
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    // FlatBuffers cannot write a string while a table is open, so all five are finished first and
    // only their offsets go into the table.
    const auto session = builder.CreateString(sessionId);
    const auto extra = builder.CreateString(extraInfo);
    const auto host = builder.CreateString(hostName);
    const auto ip = builder.CreateString(ipAddresses);
    const auto mac = builder.CreateString(macAddresses);
    // A scalar equal to its schema default is not written, which is how the two zeros stay absent.
    return ComposeMessage(builder, channel::CreateConnectToSession(builder, session, extra, clientType, isServiceMode,
                                                                   /*version=*/0, /*clientId=*/0, host, ip, mac));
}

}  // namespace quillon::service::messagecomposer
