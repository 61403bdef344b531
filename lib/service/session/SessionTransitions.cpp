/*
 * Fills the controller's state machine with its rows of state, event and handler. Events come from
 * the queue one at a time and are matched against the state at handling time, which may differ
 * from the state when they were queued. Each handler returns the next state, so the table shows
 * where an event is accepted, not where it leads. A handler's parameters and its event's catalogue
 * entry have to change together, or the row no longer compiles.
 */
#include "service/session/SessionController.h"

namespace quillon::service {

// The controller's transition table: which state handles which event. An
// event in a state without its row is dropped with a warning. Handlers that
// several states share are registered for each of them.
void SessionController::addTransitions() {
    using C = SessionController;
    auto& m = _machine;

    // The event is a template argument because the compile-time check depends on it; the state is
    // an ordinary argument, so the check says nothing about whether a handler suits the state it
    // is registered for.
    addTransition<Event::StartSession>(m, State::Init, &C::onInitStartSession);
    // A stop before the start takes the same path as one in an open session: a reason such as
    // CustomerClose composes a final message even here, and the next state is Disconnecting.
    addTransition<Event::StopSession>(m, State::Init, &C::onStopSession);

    addTransition<Event::Connected>(m, State::Connecting, &C::onConnectingConnected);
    // Shared with Connected and PickedUp; the bool the event carries tells the handler whether the
    // connection will be opened again.
    addTransition<Event::Disconnected>(m, State::Connecting, &C::onDisconnected);
    // Not onStopSession: this handler requests the stop at once and leaves _messageSentToBackend
    // false, so a caller waiting in stopForLogonChange is released by State::Done or the time
    // limit instead.
    addTransition<Event::StopSession>(m, State::Connecting, &C::onConnectingStopSession);
    // A backend that ends the session, or rejects the announcement, and then
    // closes the web socket: the drop can be handled before the end, which
    // must still end the session instead of letting it reconnect.
    addTransition<Event::Ended>(m, State::Connecting, &C::onEnded);
    addTransition<Event::ProxyAuthenticationRequired>(m, State::Connecting,
                                                      &C::onConnectingProxyAuthenticationRequired);
    addTransition<Event::PermissionsGranted>(m, State::Connecting, &C::onPermissionsGrantedEvent);
    addTransition<Event::FatalErrorOccurence>(m, State::Connecting, &C::onFatalErrorOccurence);
    addTransition<Event::SendSystemMessageToUi>(m, State::Connecting, &C::onSendSystemMessageToUi);
    addTransition<Event::SendChatMessageToUi>(m, State::Connecting, &C::onSendChatMessageToUi);
    addTransition<Event::CustomerScreenShareStateChanged>(m, State::Connecting,
                                                          &C::onCustomerScreenShareStateChangedEvent);

    addTransition<Event::Disconnected>(m, State::Connected, &C::onDisconnected);
    addTransition<Event::StopSession>(m, State::Connected, &C::onStopSession);
    // The only row for this event, so a second pick-up handled once the state is PickedUp is
    // dropped and does not run the handler again.
    addTransition<Event::PickedUp>(m, State::Connected, &C::onConnectedPickedUp);
    // onEnded keeps the state and only queues a StopSession, so a state with this row needs a
    // StopSession row too. TechnicalHoldTimedOut, for example, queues StopSession with
    // TechnicianClose, which onStopSession then performs as a later event.
    addTransition<Event::Ended>(m, State::Connected, &C::onEnded);
    addTransition<Event::SendHeartbeat>(m, State::Connected, &C::onSendHeartbeat);
    // Connecting has no heartbeat rows, so a timeout queued just before a drop cannot act on a
    // connection that is being reopened.
    addTransition<Event::HeartbeatTimeout>(m, State::Connected, &C::onHeartbeatTimeout);
    addTransition<Event::SendInputFailTrue>(m, State::Connected, &C::onSendInputFailTrue);
    addTransition<Event::SendInputFailFalse>(m, State::Connected, &C::onSendInputFailFalse);
    addTransition<Event::ResetMediaConnection>(m, State::Connected, &C::onSendResetMediaConnection);
    addTransition<Event::FatalErrorOccurence>(m, State::Connected, &C::onFatalErrorOccurence);
    // Events are not kept for a later state: a media message that is handled in Connecting, after
    // a drop, is lost.
    addTransition<Event::ReceiveMediaMessage>(m, State::Connected, &C::onReceiveMediaMessage);
    addTransition<Event::SendMediaMessage>(m, State::Connected, &C::onSendMediaMessage);
    addTransition<Event::EventBlockSendingFailed>(m, State::Connected, &C::onSendEventBlockSendingFailed);
    addTransition<Event::PermissionsGranted>(m, State::Connected, &C::onPermissionsGrantedEvent);
    addTransition<Event::SendSystemMessageToUi>(m, State::Connected, &C::onSendSystemMessageToUi);
    addTransition<Event::SendChatMessageToUi>(m, State::Connected, &C::onSendChatMessageToUi);
    addTransition<Event::SendChatHistory>(m, State::Connected, &C::onSendChatHistoryToUi);
    addTransition<Event::CustomerScreenShareStateChanged>(m, State::Connected,
                                                          &C::onCustomerScreenShareStateChangedEvent);

    addTransition<Event::Disconnected>(m, State::PickedUp, &C::onDisconnected);
    addTransition<Event::StopSession>(m, State::PickedUp, &C::onStopSession);
    addTransition<Event::Ended>(m, State::PickedUp, &C::onEnded);
    addTransition<Event::ReceiveMediaMessage>(m, State::PickedUp, &C::onReceiveMediaMessage);
    addTransition<Event::SendMediaMessage>(m, State::PickedUp, &C::onSendMediaMessage);
    addTransition<Event::SendServiceStatus>(m, State::PickedUp, &C::onPickedUpSendServiceStatus);
    addTransition<Event::SendHeartbeat>(m, State::PickedUp, &C::onSendHeartbeat);
    addTransition<Event::HeartbeatTimeout>(m, State::PickedUp, &C::onHeartbeatTimeout);
    addTransition<Event::SendInputFailTrue>(m, State::PickedUp, &C::onSendInputFailTrue);
    addTransition<Event::SendInputFailFalse>(m, State::PickedUp, &C::onSendInputFailFalse);
    addTransition<Event::Hold>(m, State::PickedUp, &C::onPickedUpHold);
    addTransition<Event::ReconnectSession>(m, State::PickedUp, &C::onPickedUpReconnectSession);
    // The four samples below carry different types, so exchanging their handlers would not
    // compile. Their handlers return the current state, and a sample still queued when PickedUp is
    // left is discarded.
    addTransition<Event::SendSystemInfo>(m, State::PickedUp, &C::onPickedUpSendSystemInfo);
    addTransition<Event::SendProcessorUsage>(m, State::PickedUp, &C::onPickedUpSendProcessorUsage);
    addTransition<Event::SendProcessPerformanceInfos>(m, State::PickedUp, &C::onPickedUpSendProcessPerformanceInfos);
    addTransition<Event::SendNetworkUsage>(m, State::PickedUp, &C::onPickedUpSendNetworkUsage);
    addTransition<Event::SendQlnV4AutoLoginAvailable>(m, State::PickedUp, &C::onPickedUpSendQlnV4AutoLoginAvailable);
    addTransition<Event::SendQlnV4AutoLoginUnavailable>(m, State::PickedUp,
                                                        &C::onPickedUpSendQlnV4AutoLoginUnavailable);
    addTransition<Event::ReceiveStartSystemInfoPolling>(m, State::PickedUp,
                                                        &C::onPickedUpReceiveStartSystemInfoPolling);
    // A stop request handled outside PickedUp is dropped, so leaving the state cannot rely on this
    // row to end the polling.
    addTransition<Event::ReceiveStopSystemInfoPolling>(m, State::PickedUp, &C::onPickedUpReceiveStopSystemInfoPolling);
    addTransition<Event::ResetMediaConnection>(m, State::PickedUp, &C::onSendResetMediaConnection);
    addTransition<Event::ClipboardChanged>(m, State::PickedUp, &C::onSendClipboardChanged);
    addTransition<Event::ForcePaste>(m, State::PickedUp, &C::onPickedUpForcePasteEvent);
    addTransition<Event::Autologon>(m, State::PickedUp, &C::onPickedUpAutologonEvent);
    addTransition<Event::SendChatMessage>(m, State::PickedUp, &C::onPickedUpSendChatMessage);
    addTransition<Event::SendSystemMessageToUi>(m, State::PickedUp, &C::onSendSystemMessageToUi);
    addTransition<Event::SendChatMessageToUi>(m, State::PickedUp, &C::onSendChatMessageToUi);
    addTransition<Event::SendChatHistory>(m, State::PickedUp, &C::onSendChatHistoryToUi);
    addTransition<Event::FileBrowserPermissionRequest>(m, State::PickedUp, &C::onPickedUpFileBrowserPermissionRequest);
    // True means declined. The type check sees only a bool, so a handler reading it the other way
    // round would still compile.
    addTransition<Event::FileBrowserPermissionResponse>(m, State::PickedUp,
                                                        &C::onPickedUpFileBrowserPermissionResponse);
    addTransition<Event::FatalErrorOccurence>(m, State::PickedUp, &C::onFatalErrorOccurence);
    addTransition<Event::SendTransferGuid>(m, State::PickedUp, &C::onPickedUpSendTransferGuid);
    addTransition<Event::ResetRcPause>(m, State::PickedUp, &C::onResetRcPause);
    addTransition<Event::EventBlockSendingFailed>(m, State::PickedUp, &C::onSendEventBlockSendingFailed);
    addTransition<Event::PermissionsGranted>(m, State::PickedUp, &C::onPermissionsGrantedEvent);
    addTransition<Event::CustomerControllingAction>(m, State::PickedUp, &C::onPickedUpCustomerControllingAction);
    // This event and FileSendCancelled both carry a single string, a path here and a guid there,
    // so the compile-time check would not notice their handlers being exchanged.
    addTransition<Event::FileSendRequest>(m, State::PickedUp, &C::onFileSendRequestedEvent);
    addTransition<Event::FileSendCancelled>(m, State::PickedUp, &C::onFileSendCancelledEvent);
    addTransition<Event::FileDownloadRequested>(m, State::PickedUp, &C::onFileDownloadRequestedEvent);
    addTransition<Event::CustomerScreenShareStateChanged>(m, State::PickedUp,
                                                          &C::onCustomerScreenShareStateChangedEvent);

    // Halted accepts only a stop or the proxy credentials; credentials handled in another state
    // are dropped.
    addTransition<Event::StopSession>(m, State::Halted, &C::onStopSession);
    addTransition<Event::ProxyAuthenticationFinished>(m, State::Halted, &C::onHaltedProxyAuthenticationFinished);

    // With no StopSession or Ended row here, the first stop's reason stands. The drop has its own
    // handler, apart from the one shared by the states that may reconnect.
    addTransition<Event::Disconnected>(m, State::Disconnecting, &C::onDisconnectingDisconnected);
    // Status lines still queued when the stop began reach the user interface; chat messages do
    // not. Done has no rows, so whatever is handled there is dropped.
    addTransition<Event::SendSystemMessageToUi>(m, State::Disconnecting, &C::onSendSystemMessageToUi);
}

}  // namespace quillon::service
