/*
 * Sorts each backend message by its payload type and passes it on in one of three ways: as an
 * event queued for the session's state machine, as a direct notification of the clients, or as an
 * IPC message to the user interface. Session events and customer commands carry a type of their
 * own and go through a second switch. What later steps need, such as the technician's name or the
 * details of an unattended installation, is kept in members of the controller.
 */
#include "service/session/SessionController.h"

#include "service/ISessionParams.h"
#include "service/session/SessionSystemMessages.h"
#include "service/session/protocol/BackendMessageReader.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/metrics/Tag.h"
#include "common/util/Version.h"
#include "interprocess/IIpcController.h"
#include "interprocess/IpcMessage.h"

#include <string>

// What the controller does with each message of the backend. The handling
// never looks at the state: the events it queues do, when they run.
namespace quillon::service {

namespace channel = QuillonProtocol::Channels::BackendToApplet;
namespace backendevents = QuillonProtocol::Session::SessionEvents;
namespace customercommands = QuillonProtocol::Customer::CustomerCommands;

void SessionController::onMessageReceived(const std::vector<std::uint8_t>& bytes) {
    const channel::Message* message = readBackendMessage(bytes, *_logger);
    if (message == nullptr) {
        return;
    }
    switch (message->payload_type()) {
        // A heartbeat leaves only its time of arrival, taken from the controller's own clock and
        // not from the message.
        case channel::Payload::Heartbeat: _lastHeartbeat = _clock->now(); break;
        case channel::Payload::ConnectToSessionAccepted:
            addMetric(common::metrics::Tag::Health::SessionConnectAccepted,
                      {{"version", std::string(common::util::kProgramVersion)}});
            onConnectToSessionAccepted(message->payload_as_ConnectToSessionAccepted());
            break;
        case channel::Payload::ConnectToSessionRejected: onConnectToSessionRejected(); break;
        case channel::Payload::QuillonProtocol_Session_SessionEvents_SessionEventPayload:
            // The false marks the event as live, not missed; the flag matters only to chat
            // messages and remote-access events, which hand it on.
            onSessionEventReceived(message->payload_as_QuillonProtocol_Session_SessionEvents_SessionEventPayload(),
                                   false);
            break;
        case channel::Payload::MediaMessage:
            // The event gets the text itself, not a pointer into the message, because it may run
            // after the message is gone.
            _events.queueEvent<Event::ReceiveMediaMessage>(textOf(message->payload_as_MediaMessage()->text()));
            break;
        case channel::Payload::RebootRequest: onRebootRequestReceived(message->payload_as_RebootRequest()); break;
        case channel::Payload::QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload:
            onCustomerCommandReceived(
                message->payload_as_QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload());
            break;
        case channel::Payload::OpenWebsite: {
            const auto* website = message->payload_as_OpenWebsite();
            notifyClients(&ISessionControllerClient::onSessionControllerOpenWebsite, textOf(website->browser()),
                          textOf(website->url()));
            break;
        }
        case channel::Payload::QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload:
            onFileBrowserCommandReceived(
                message->payload_as_QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload());
            break;
        // A payload type without a case is ignored, so a backend that knows more types does not
        // disturb the session.
        default: break;
    }
}

void SessionController::onConnectToSessionRejected() {
    // The user interface quits before the session is stopped.
    _ipc.synchronousSend(helper::ApplicationType::AttendedUi,
                         interprocess::IpcMessage::ToString(interprocess::ipcmessages::QuitRequest{true, false}));
    addMetric(common::metrics::Tag::Health::SessionConnectRejected);
    // A rejection has no end reason of its own: it runs through the same Ended event as a session
    // that the technician closed.
    _events.queueEvent<Event::Ended>(backendevents::EndReason::TechnicianEndedTheSession);
}

void SessionController::onSessionEventReceived(const backendevents::SessionEventPayload* event, bool missed) {
    if (event == nullptr) {
        return;
    }
    const std::string id = textOf(event->id());
    // Stored before the event is looked at, so the last id also moves on for types that the switch
    // ignores or whose table is absent.
    _params.SetLastEventId(id);
    _logger->debug("session event received: '%s', id: '%s'", backendevents::EnumNameSessionEvent(event->event_type()),
                   id.c_str());
    switch (event->event_type()) {
        case backendevents::SessionEvent::PickedUp:
            // The name is replaced only when the event brings one; otherwise the earlier name
            // stays. The session counts as picked up either way.
            if (const auto* pickedUp = event->event_as_PickedUp(); pickedUp != nullptr && pickedUp->technicianName()) {
                _technicianName = pickedUp->technicianName()->str();
            }
            _events.queueEvent<Event::PickedUp>();
            break;
        // Without their tables these say nothing: no guess at who ended the
        // session, or whether the clipboard is to be synchronised.
        case backendevents::SessionEvent::Ended:
            if (const auto* ended = event->event_as_Ended()) {
                _events.queueEvent<Event::Ended>(ended->reason());
            }
            break;
        case backendevents::SessionEvent::PutOnTechnicalHold: _events.queueEvent<Event::Hold>(); break;
        // Coming back from hold is the same transition as a pick-up, but the technician's name is
        // left alone.
        case backendevents::SessionEvent::ReturnedFromTechnicalHold: _events.queueEvent<Event::PickedUp>(); break;
        case backendevents::SessionEvent::ChatMessageReceived:
            if (const auto* chat = event->event_as_ChatMessageReceived()) {
                // The id and the time belong to the enclosing event, the text and the source to
                // the chat table.
                requestSendChatMessageToUi(textOf(chat->message()), id, event->time(), chat->source(), missed);
            }
            break;
        case backendevents::SessionEvent::ClipboardSyncToggled:
            if (const auto* toggled = event->event_as_ClipboardSyncToggled()) {
                notifyClients(&ISessionControllerClient::onSessionControllerEnableClipboardSyncReceived,
                              toggled->enabled());
            }
            break;
        case backendevents::SessionEvent::QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload:
            onFileTransferEventReceived(
                event->event_as_QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload());
            break;
        case backendevents::SessionEvent::QuillonProtocol_Session_RemoteAccessEvents_RemoteAccessEventPayload:
            onRemoteAccessEventReceived(*event, missed);
            break;
        case backendevents::SessionEvent::RecordingStarted:
            // Both recording notices share one heading and differ only in their text; they carry
            // the event's own id and time.
            requestSendSystemMessageToUi(systemmessages::kSessionNotice, systemmessages::kRecordingStarted, id,
                                         event->time(), {});
            break;
        case backendevents::SessionEvent::RecordingStopped:
            requestSendSystemMessageToUi(systemmessages::kSessionNotice, systemmessages::kRecordingStopped, id,
                                         event->time(), {});
            break;
        default: break;
    }
}

void SessionController::onRebootRequestReceived(const channel::RebootRequest* request) {
    // Only a normal or a forced restart is passed on.
    const std::int32_t mode = request->mode();
    if (mode != 0 && mode != 1) {
        return;
    }
    // Mode 0 becomes Normal and 1 becomes Force, while 2 has already been dropped above, so Safe
    // never comes from the backend. AbstractRebootController answers this notification by noting
    // the restart and stopping the session.
    notifyClients(&ISessionControllerClient::onSessionControllerRebootRequestReceived,
                  mode == 1 ? Reboot::Mode::Force : Reboot::Mode::Normal);
}

void SessionController::onCustomerCommandReceived(const customercommands::CustomerCommandPayload* command) {
    using Command = customercommands::CustomerCommand;
    _logger->debug("customer command received: '%s'", customercommands::EnumNameCustomerCommand(command->command_type()));
    // This one check covers all the cases below: each reads the table that matches its type, so
    // none tests for null again. A command without fields is dropped too if its table is absent.
    if (command->command() == nullptr) {
        return;
    }
    switch (command->command_type()) {
        // Polling is started and stopped through the queue, so the state at the time the event
        // runs decides whether it takes effect.
        case Command::StartSystemInfoPolling: _events.queueEvent<Event::ReceiveStartSystemInfoPolling>(); break;
        case Command::StopSystemInfoPolling: _events.queueEvent<Event::ReceiveStopSystemInfoPolling>(); break;
        case Command::ServiceModeRequest: {
            const auto* request = command->command_as_ServiceModeRequest();
            notifyClients(&ISessionControllerClient::onSessionControllerServiceModeRequestReceived,
                          textOf(request->userName()), textOf(request->password()));
            break;
        }
        case Command::UserCredentialRequest:
            notifyClients(&ISessionControllerClient::onSessionControllerUserCredentialRequest);
            break;
        case Command::UnattendedInstallRequest: {
            const auto* request = command->command_as_UnattendedInstallRequest();
            // While one request is pending, a second is dropped whole, so it can't replace the
            // address and arguments that the user is being asked about.
            if (_unattendedInstallPending) {
                break;
            }
            _unattendedDownloadUrl = textOf(request->downloadUrl());
            _unattendedAdditionalArgs = textOf(request->additionalCmdArgs());
            _logger->info("UnattendedInstallRequest message received with downloadUrl: '%s', additionalCmdArgs: '%s'",
                          common::foreignTextForLog(_unattendedDownloadUrl).c_str(),
                          common::foreignTextForLog(_unattendedAdditionalArgs).c_str());
            _unattendedInstallPending = true;
            if (_params.HasWtsStartingSessionId()) {
                // Each addition brings its own leading space. Arguments "-a" with session id 2 and
                // user name "user" become "-a -WtsStartingSessionId 2 -WtsStartingUsername user";
                // a value that is not set leaves out its switch as well.
                _unattendedAdditionalArgs +=
                    " -WtsStartingSessionId " + std::to_string(_params.GetWtsStartingSessionId());
            }
            if (_params.HasWtsStartingUsername()) {
                _unattendedAdditionalArgs += " -WtsStartingUsername " + _params.GetWtsStartingUsername();
            }
            _logger->info("UnattendedInstallRequest saved args: '%s'",
                          common::foreignTextForLog(_unattendedAdditionalArgs).c_str());
            // The paused state is reported before the clients are told to pause, and both happen
            // before the user is asked.
            calculateAndSendCurrentRcState(RcStateChange::Paused, false);
            // RcController turns this into a PauseRcRequest for the remote-control component.
            notifyClients(&ISessionControllerClient::onSessionControllerPauseRcRequested);
            // The user's answer comes back as requestInstallUnattended.
            sendToUi(interprocess::IpcMessage::ToString(interprocess::ipcmessages::UnattendedPermissionRequest{}));
            break;
        }
        case Command::SetClipboardText: {
            const auto* clipboard = command->command_as_SetClipboardText();
            // The paste flag travels with the text, leaving it to the clients to act on it.
            notifyClients(&ISessionControllerClient::onSessionControllerSetTextClipboardReceived,
                          textOf(clipboard->text()), clipboard->forcePaste());
            break;
        }
        case Command::InjectQlnV4Credentials:
            _logger->debug("Inject qlnv4 credentials arrived");
            notifyClients(&ISessionControllerClient::onSessionControllerInjectQlnV4Credentials);
            break;
        // Unknown commands end here without effect, though the log line above has already named
        // them.
        default: break;
    }
}

}  // namespace quillon::service
