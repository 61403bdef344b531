/*
 * Handlers that the session's state machine runs for queued events, each with one outward effect.
 * Most compose a message and pass it to send() for the backend; incoming media messages and the
 * polling requests go to the clients through notifyClients, and the forced paste goes to the
 * remote-control component. Each returns currentState(), so handling one of these events asks for
 * no change of state. The transfer handler also shares _offeredUploads with the file transfer
 * code, which later decides from it whether a file may go up.
 */
#include "service/session/SessionController.h"

#include "service/ISessionParams.h"

#include "common/logging/ILogger.h"
#include "common/util/Utf.h"
#include "interprocess/IpcMessage.h"
#include "rc/media/MediaTextForLog.h"

// What the customer's side tells the backend, and the technician's
// requests passed on to the clients and the remote-control component.
namespace quillon::service {

namespace composer = messagecomposer;

ISessionController::State SessionController::onSendResetMediaConnection() {
    send(composer::ComposeResetMediaConnection());
    return currentState();
}

ISessionController::State SessionController::onReceiveMediaMessage(std::string message) {
    // Media texts carry the connection's ICE credentials: their kind and
    // size only, as the media controller logs them.
    _logger->trace("receive media message: '%s'", rc::mediaTextForLog(message).c_str());
    // The clients get the message whole; only the log line above is cut down to kind and size.
    notifyClients(&ISessionControllerClient::onSessionControllerMediaMessageReceived, message);
    return currentState();
}

ISessionController::State SessionController::onSendMediaMessage(std::string message) {
    _logger->trace("send media message: '%s'", rc::mediaTextForLog(message).c_str());
    send(composer::ComposeMediaMessage(_params.GetSessionId(), message));
    return currentState();
}

ISessionController::State SessionController::onSendEventBlockSendingFailed(std::string message) {
    // The composer is given the failure type as a plain number, hence the cast; the text goes
    // along unchanged.
    send(composer::ComposeComponentFailureMessage(
        static_cast<std::int32_t>(interprocess::ipcmessages::FatalError::Type::EventBlockSenderFailure), message));
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendQlnV4AutoLoginAvailable(std::wstring userName,
                                                                                  std::wstring domainName) {
    // The log line leaves out the user and domain names, which travel only in the message.
    _logger->info("Sending v4 credentials available");
    send(composer::ComposeQlnV4AutoLoginAvailableMessage(common::util::toString(userName),
                                                         common::util::toString(domainName)));
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendQlnV4AutoLoginUnavailable() {
    _logger->info("Sending v4 credentials unavailable");
    send(composer::ComposeQlnV4AutoLoginUnavailableMessage());
    return currentState();
}

ISessionController::State SessionController::onPickedUpReceiveStartSystemInfoPolling() {
    _logger->info("start system info polling");
    // Nothing is polled or sent to the backend here; the clients are only told to start.
    notifyClients(&ISessionControllerClient::onSessionControllerSystemInfoStartPollRequestReceived);
    return currentState();
}

ISessionController::State SessionController::onPickedUpReceiveStopSystemInfoPolling() {
    _logger->info("stop system info polling");
    notifyClients(&ISessionControllerClient::onSessionControllerSystemInfoStopPollRequestReceived);
    return currentState();
}

ISessionController::State SessionController::onSendClipboardChanged(std::string text) {
    send(composer::ComposeClipboardChanged(text));
    return currentState();
}

ISessionController::State SessionController::onPickedUpForcePasteEvent() {
    sendToRemoteControl(interprocess::IpcMessage::ToString(interprocess::ipcmessages::ForcePasteRequest{}));
    return currentState();
}

ISessionController::State SessionController::onPickedUpAutologonEvent(AutologonEvent event) {
    // The event is passed on unfiltered, AutologonEvent::None included.
    send(composer::ComposeAutologonEventMessage(event));
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendChatMessage(std::string message) {
    send(composer::ComposeSendChatMessage(_params.GetSessionId(), message));
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendTransferGuid(common::FileTransferInfo info) {
    // Recorded before the offer goes out, because onFileTransferEventReceived uploads only a guid
    // it can erase from this set. The first confirmation erases one entry and queues the upload; a
    // second erases none and is refused with a warning.
    _offeredUploads.insert(info.guid);
    send(composer::ComposeUploadStartedMessage(_params.GetSessionId(), info));
    return currentState();
}

}  // namespace quillon::service
