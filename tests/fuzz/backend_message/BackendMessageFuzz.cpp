// A message of the backend on the session's web socket. The reader lets
// through only what the FlatBuffers verifier accepts; every part of an
// accepted message must then be safe to read, down to the last string of the
// deepest table, since the session reads them without further checks. Bytes
// the verifier refuses read as no message.
#include "service/session/protocol/BackendMessageReader.h"

#include "common/logging/ILogger.h"

#include "fuzz/support/FuzzInput.h"

namespace {

namespace channel = QuillonProtocol::Channels::BackendToApplet;
namespace sessionevents = QuillonProtocol::Session::SessionEvents;
namespace customercommands = QuillonProtocol::Customer::CustomerCommands;
namespace filebrowser = QuillonProtocol::FileTransfer::FileBrowserCommands;
namespace filetransfer = QuillonProtocol::FileTransfer::FileTransferEvents;
namespace remoteaccess = QuillonProtocol::Session::RemoteAccessEvents;

// Copies out the parts it is given, as the session does.
class Reading {
public:
    // An absent string field reads as null in FlatBuffers. Copying a present one touches all its
    // bytes, so a wrong offset or length becomes a real read that a memory checker can catch.
    void text(const flatbuffers::String* value) {
        if (value != nullptr) {
            _last = value->str();
        }
    }
    // Takes what std::to_string takes. Scoped enums do not convert by themselves, so callers cast
    // those to int.
    template <typename Number>
    void number(Number value) {
        _last = std::to_string(value);
    }

private:
    // Overwritten by each part: the reading counts, not the result.
    std::string _last;
};

void readInitiator(const remoteaccess::RemoteAccessInitiator* initiator, Reading& reading) {
    if (initiator != nullptr) {
        reading.text(initiator->name());
        reading.number(initiator->role());
    }
}

// Also called with null, for events that are no file transfer. The union holds one kind at a time,
// so at most one branch applies; a kind not named here is left unread.
void readFileTransfer(const filetransfer::FileTransferEventPayload* payload, Reading& reading) {
    if (payload == nullptr) {
        return;
    }
    if (const auto* started = payload->kind_as_UploadStarted()) {
        reading.text(started->guid());
        reading.text(started->name());
        reading.number(started->sizeKiB());
        reading.number(started->autoDownload());
        reading.number(started->source());
    } else if (const auto* finished = payload->kind_as_UploadFinished()) {
        reading.text(finished->guid());
    } else if (const auto* download = payload->kind_as_DownloadStarted()) {
        reading.text(download->guid());
    } else if (const auto* cancelled = payload->kind_as_Cancelled()) {
        reading.text(cancelled->guid());
        reading.number(cancelled->cancelledBy());
    } else if (const auto* downloaded = payload->kind_as_DownloadFinished()) {
        reading.text(downloaded->guid());
    }
}

void readRemoteAccess(const remoteaccess::RemoteAccessEventPayload* payload, Reading& reading) {
    if (payload == nullptr) {
        return;
    }
    // Lies beside the union, so it is read whichever event follows, even one that is neither a
    // start nor an end.
    reading.number(static_cast<int>(payload->remoteAccessType()));
    if (const auto* started = payload->event_as_Started()) {
        readInitiator(started->initiator(), reading);
    } else if (const auto* ended = payload->event_as_Ended()) {
        readInitiator(ended->initiator(), reading);
    }
}

// Serves live events and those missed before the connection alike. The fields common to all events
// come first, then the member that the union holds.
void readSessionEvent(const sessionevents::SessionEventPayload* event, Reading& reading) {
    if (event == nullptr) {
        return;
    }
    reading.text(event->id());
    reading.number(event->time());
    reading.text(event->sessionId());
    if (const auto* pickedUp = event->event_as_PickedUp()) {
        reading.text(pickedUp->technicianName());
        reading.number(pickedUp->technicianKind());
    } else if (const auto* ended = event->event_as_Ended()) {
        reading.number(static_cast<int>(ended->reason()));
    } else if (const auto* chat = event->event_as_ChatMessageReceived()) {
        reading.number(static_cast<int>(chat->source()));
        reading.text(chat->message());
    } else if (const auto* clipboard = event->event_as_ClipboardSyncToggled()) {
        reading.number(clipboard->enabled());
    } else {
        // Both calls are made without asking for the type: an accessor gives null unless the union
        // holds its table, and both functions return at once on null. A file transfer event is
        // thus read by the first and ignored by the second.
        readFileTransfer(event->event_as_QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload(),
                         reading);
        readRemoteAccess(event->event_as_QuillonProtocol_Session_RemoteAccessEvents_RemoteAccessEventPayload(),
                         reading);
    }
}

// The command is used without a null check. That holds because the fuzz target has already
// required a payload for this message type.
void readCustomerCommand(const customercommands::CustomerCommandPayload* command, Reading& reading) {
    if (const auto* serviceMode = command->command_as_ServiceModeRequest()) {
        reading.text(serviceMode->userName());
        reading.text(serviceMode->password());
    } else if (const auto* install = command->command_as_UnattendedInstallRequest()) {
        reading.text(install->downloadUrl());
        reading.text(install->additionalCmdArgs());
    } else if (const auto* clipboard = command->command_as_SetClipboardText()) {
        reading.text(clipboard->text());
        reading.number(clipboard->forcePaste());
    }
}

// Relies on the same requirement as readCustomerCommand: the caller passes a table that is
// present.
void readFileBrowserCommand(const filebrowser::FileBrowserCommandPayload* command, Reading& reading) {
    if (const auto* folder = command->command_as_FolderContentRequest()) {
        reading.text(folder->path());
    } else if (const auto* send = command->command_as_SendFileRequest()) {
        reading.text(send->path());
    }
}

// Must run after the payload check in LLVMFuzzerTestOneInput, as most cases dereference their
// table directly. The case chosen by the type makes the matching accessor return the table instead
// of null.
void readMessage(const channel::Message& message, Reading& reading) {
    switch (message.payload_type()) {
        case channel::Payload::ConnectToSessionAccepted: {
            const auto* accepted = message.payload_as_ConnectToSessionAccepted();
            // An acceptance may come without its table, so this is the one case that has to check
            // for null itself.
            if (accepted == nullptr) {
                break;
            }
            reading.text(accepted->sessionId());
            // The vector is an optional field and null when left out. Its events take the same
            // path as an event that arrives alone.
            if (const auto* missed = accepted->missedEvents()) {
                for (const auto* event : *missed) {
                    readSessionEvent(event, reading);
                }
            }
            break;
        }
        case channel::Payload::QuillonProtocol_Session_SessionEvents_SessionEventPayload:
            readSessionEvent(message.payload_as_QuillonProtocol_Session_SessionEvents_SessionEventPayload(), reading);
            break;
        case channel::Payload::MediaMessage: {
            // No null check: a media message without its table has already failed the requirement
            // on the payload.
            const auto* media = message.payload_as_MediaMessage();
            reading.text(media->sessionId());
            reading.text(media->sender());
            reading.text(media->text());
            break;
        }
        case channel::Payload::RebootRequest: reading.number(message.payload_as_RebootRequest()->mode()); break;
        case channel::Payload::QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload:
            readCustomerCommand(message.payload_as_QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload(),
                                reading);
            break;
        case channel::Payload::OpenWebsite: {
            const auto* website = message.payload_as_OpenWebsite();
            reading.text(website->browser());
            reading.text(website->url());
            break;
        }
        case channel::Payload::QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload:
            readFileBrowserCommand(
                message.payload_as_QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload(),
                reading);
            break;
        // Types without a case, such as a heartbeat, have none of their parts read here.
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, because the fuzzer calls this function many times in one process and one logger
    // serves all inputs.
    static const auto logger = common::ILogger::create("SessionController");
    // An exact copy on the heap, so that a memory checker notices reads beyond the last byte. It
    // has to outlive the message, which FlatBuffers reads in place from these bytes.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const channel::Message* message = quillon::service::readBackendMessage(bytes, *logger);
    if (message == nullptr) {
        return 0;
    }
    // A heartbeat, a rejection and an acceptance are acted on without their
    // table; every other message handed on has it.
    const auto type = message->payload_type();
    const bool tableOptional = type == channel::Payload::Heartbeat ||
                               type == channel::Payload::ConnectToSessionRejected ||
                               type == channel::Payload::ConnectToSessionAccepted;
    // Checked before readMessage, which relies on it. A heartbeat without a table passes; a
    // RebootRequest without one stops the run here instead of at a null pointer.
    fuzzsupport::require(tableOptional || message->payload() != nullptr, "a message handed on has its payload");
    // A FlatBuffers verifier lets union types it does not know pass, for the sake of newer
    // schemas, so the reader has to refuse them itself. A type one above MAX would fail here.
    fuzzsupport::require(
        type != channel::Payload::NONE && type <= channel::Payload::MAX,
        "a message handed on names a member the session knows");
    Reading reading;
    readMessage(*message, reading);
    return 0;
}
