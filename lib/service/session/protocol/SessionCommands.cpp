/*
 * Builds the session commands, each of which carries the session id beside a union that holds the
 * command's own table. File-transfer events are one kind of command and pass through an additional
 * union layer first. The public composers write the session id and their other strings, create the
 * innermost table, and hand its offset to the private helpers, which wrap it outward until
 * ComposeMessage finishes the buffer. All offsets in one call must come from the same builder.
 */
#include "service/session/protocol/MessageComposer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quillon::service::messagecomposer {

namespace commands = QuillonProtocol::Session::SessionCommands;
namespace transfers = QuillonProtocol::FileTransfer::FileTransferEvents;

namespace {

// Adds the session-command layer and the session id. The caller writes the id's string beforehand
// and passes its offset, because no string can be started once the payload table is open.
template <typename Command>
Message composeSessionCommand(flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<flatbuffers::String> session,
                              flatbuffers::Offset<Command> command) {
    constexpr auto member = commands::SessionCommandTraits<Command>::enum_value;
    static_assert(member != commands::SessionCommand::NONE, "not a session command");
    return ComposeMessage(builder, commands::CreateSessionCommandPayload(builder, session, member, command.Union()));
}

// A session command without fields of its own.
template <typename Command>
Message composeBareCommand(const std::string& sessionId,
                           flatbuffers::Offset<Command> (*create)(flatbuffers::FlatBufferBuilder&)) {
    // The id's string is written first, and the empty command table is then complete before
    // composeSessionCommand opens the payload around it.
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    const auto session = builder.CreateString(sessionId);
    return composeSessionCommand(builder, session, create(builder));
}

// Nests one level deeper than a plain command: the event goes into a FileTransferEventPayload, and
// that table is itself the command given to composeSessionCommand. Both union members are derived
// from the table types.
template <typename Event>
Message composeTransferEvent(flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<flatbuffers::String> session,
                             flatbuffers::Offset<Event> event) {
    constexpr auto kind = transfers::FileTransferEventTraits<Event>::enum_value;
    static_assert(kind != transfers::FileTransferEvent::NONE, "not a file-transfer event");
    return composeSessionCommand(builder, session,
                                 transfers::CreateFileTransferEventPayload(builder, kind, event.Union()));
}

// A file-transfer event that carries only the transfer's guid.
template <typename Create>
Message composeGuidEvent(const std::string& sessionId, const std::string& guid, Create create) {
    // The create argument is called only after both strings are finished, and it must return the
    // offset of a table from the file-transfer union, or the assertion in composeTransferEvent
    // stops the build.
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    const auto session = builder.CreateString(sessionId);
    const auto guidText = builder.CreateString(guid);
    return composeTransferEvent(builder, session, create(builder, guidText));
}

}  // namespace

// The command has no fields, so the session id is the only data that goes out with it.
Message ComposeReportCustomerRebooting(const std::string& sessionId) {
    return composeBareCommand(sessionId, &commands::CreateReportCustomerRebooting);
}

Message ComposeCustomerSessionEnd(const std::string& sessionId) {
    return composeBareCommand(sessionId, &commands::CreateCustomerSessionEnd);
}

Message ComposeMediaMessage(const std::string& sessionId, const std::string& text) {
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    const auto session = builder.CreateString(sessionId);
    // The text is a table inside a union of message bodies, not a plain string field. Its string
    // is written while the arguments are evaluated, before the body table opens.
    const auto body = commands::CreateMediaMessageText(builder, builder.CreateString(text));
    return composeSessionCommand(
        builder, session,
        commands::CreateMediaMessage(builder, commands::MediaMessageBody::MediaMessageText, body.Union()));
}

Message ComposeSendChatMessage(const std::string& sessionId, const std::string& text) {
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    const auto session = builder.CreateString(sessionId);
    const auto message = builder.CreateString(text);
    return composeSessionCommand(builder, session, commands::CreateSendChatMessage(builder, message));
}

// The division drops the remainder, so 1023 bytes go out as 0 and 1536 bytes as 1. A size of 3 TiB
// is 3221225472 KiB, which is clamped to 2147483647; a plain cast would have made it negative. The
// clamp runs on 64 bits and has to come before the narrowing.
Message ComposeUploadStartedMessage(const std::string& sessionId, const std::string& guid, const std::string& name,
                                    std::int64_t sizeBytes, bool isAutoDownload) {
    // The protocol counts KiB in 32 bits; a larger size is sent as the
    // largest they hold, not as whatever its low bits make of it.
    const auto sizeKiB = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(sizeBytes / 1024, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    const auto session = builder.CreateString(sessionId);
    const auto guidText = builder.CreateString(guid);
    const auto nameText = builder.CreateString(name);
    return composeTransferEvent(
        builder, session, transfers::CreateUploadStarted(builder, guidText, nameText, sizeKiB, isAutoDownload));
}

Message ComposeUploadFinishedMessage(const std::string& sessionId, const std::string& guid) {
    // The generated function can be passed directly because it takes just the builder and the
    // guid, which is how composeGuidEvent calls it.
    return composeGuidEvent(sessionId, guid, &transfers::CreateUploadFinished);
}

Message ComposeDownloadStartedMessage(const std::string& sessionId, const std::string& guid) {
    return composeGuidEvent(sessionId, guid, &transfers::CreateDownloadStarted);
}

Message ComposeCancelledMessage(const std::string& sessionId, const std::string& guid) {
    // The cancelling side stays the default: the Mac's user.
    return composeGuidEvent(sessionId, guid, [](flatbuffers::FlatBufferBuilder& builder,
                                                flatbuffers::Offset<flatbuffers::String> guidText) {
        // The lambda is needed because default arguments are lost when a function is called
        // through a pointer; calling it by name here lets the omitted side take its default.
        return transfers::CreateCancelled(builder, guidText);
    });
}

Message ComposeSendCustomerScreenShareCommand(const std::string& sessionId,
                                              ISessionController::CustomerScreenSharingCommand command,
                                              RemoteAccessType remoteAccessType) {
    using Command = ISessionController::CustomerScreenSharingCommand;
    // Only pausing and resuming have a table in the union. Other commands return empty here, so
    // the two-way choices below can treat anything but Pause as Resume.
    if (command != Command::Pause && command != Command::Resume) {
        return {};
    }
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    const auto session = builder.CreateString(sessionId);
    // Union() turns both offsets into one common type, which lets the conditional choose between
    // them. It also hides which table was built, so this choice and actionType must test the same
    // condition; otherwise the receiver would read the table as the wrong kind.
    const auto action = command == Command::Pause
                            ? commands::CreatePauseScreenShare(builder).Union()
                            : commands::CreateResumeScreenShare(builder).Union();
    const auto actionType = command == Command::Pause ? commands::ScreenShareAction::PauseScreenShare
                                                      : commands::ScreenShareAction::ResumeScreenShare;
    // The remote access type is passed on as given, for a pause as well as for a resume.
    return composeSessionCommand(
        builder, session, commands::CreateCustomerScreenShareCommand(builder, actionType, action, remoteAccessType));
}

}  // namespace quillon::service::messagecomposer
