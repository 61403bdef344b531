/*
 * Translates between session events and the user interface's IPC messages, in both directions.
 * Session callbacks build a message and pass it to sendToUi; incoming payloads go through a
 * dispatcher whose handlers call the session controller. _connectionState filters repeated
 * connection events and is changed through setConnectionState, so that it matches what the user
 * interface was last told. IPC clients that come and go are told apart by address, and only the
 * user interface counts.
 */
#include "service/uirelay/UiController.h"

#include "service/session/ISessionController.h"

#include "common/helper/ApplicationType.h"
#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Record.h"
#include "common/metrics/Tag.h"
#include "common/util/Identifiers.h"
#include "common/util/Time.h"
#include "common/util/Version.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/ipcmessages/Receivers.h"

namespace quillon::service {

namespace {

namespace ipcmessages = interprocess::ipcmessages;

// The user interface's address may carry a suffix.
bool isUserInterface(const std::string& address) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: "AttendedUi" and "AttendedUi-7" pass, "MyAttendedUi" does not.
    return address.rfind(helper::ToString(helper::ApplicationType::AttendedUi), 0) == 0;
}

}  // namespace

UiController::UiController(interprocess::IIpcController& ipcController, ISessionController& sessionController,
                           std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                           std::unique_ptr<common::ILogger> logger)
    : _ipcController(ipcController),
      _sessionController(sessionController),
      _logger(std::move(logger)),
      _metricsCollector(std::move(metricsCollector)) {
    // Both subscriptions wait until the members are set, because a callback may use any of them.
    _ipcController.subscribe(this);
    _sessionController.subscribe(this);
}

UiController::~UiController() {
    // Undone in the reverse order of the constructor, before any member is destroyed, so that no
    // callback meets a half-destroyed relay.
    _sessionController.unsubscribe(this);
    _ipcController.unsubscribe(this);
    setDelegate(nullptr);
}

// Defined here and not in the header, since its callers are all in this source file.
template <typename Message>
void UiController::sendToUi(const Message& message) {
    _ipcController.send(helper::ApplicationType::AttendedUi, interprocess::IpcMessage::ToString(message));
}

void UiController::setConnectionState(ConnectionState state) {
    _connectionState = state;
    // The cast relies on both enumerations using the same numbers: Reconnecting travels as 2.
    // Renumbering one without the other would change what the user interface understands.
    sendToUi(ipcmessages::AttendedConnectionState{
        static_cast<ipcmessages::AttendedConnectionState::ConnectionState>(state)});
}

// From the session.

void UiController::onSessionControllerConnecting(bool reconnecting) {
    // A first connection is no news; a loss is told once, however often the
    // connection is tried again.
    if (!reconnecting || _connectionState == ConnectionState::Reconnecting) {
        return;
    }
    // Traced: connecting(true) twice, then connected, then connecting(true) again reaches this
    // point on the first and the last call, because only a connection in between takes the state
    // out of Reconnecting. Each system message gets its own GUID and time.
    _sessionController.requestSendSystemMessageToUi(common::SystemMessageType(0), common::SystemMessage(1),
                                                    common::util::generateGuid(),
                                                    common::util::getCurrentTimeInMSecs(), {});
    setConnectionState(ConnectionState::Reconnecting);
    _sessionController.requestSendSystemMessageToUi(common::SystemMessageType(1), common::SystemMessage(2),
                                                    common::util::generateGuid(),
                                                    common::util::getCurrentTimeInMSecs(), {});
}

void UiController::onSessionControllerConnected(const ipcmessages::ProxyInfo& /*proxy*/) {
    // The first connection passes too, since the state starts as NotConnected; a repeated notice
    // while connected sends nothing.
    if (_connectionState != ConnectionState::Connected) {
        setConnectionState(ConnectionState::Connected);
    }
}

void UiController::onSessionControllerOpenWebsite(const std::string& browser, const std::string& url) {
    // Only the logged copy of the address goes through foreignTextForLog; the message carries the
    // original text.
    _logger->info("request open url: '%s'", common::foreignTextForLog(url).c_str());
    sendToUi(ipcmessages::OpenUrlRequest{browser, url});
}

void UiController::onSessionControllerEnableClipboardSyncReceived(bool enable) {
    _logger->debug("Sending request to sync Clipboard to ui.");
    sendToUi(ipcmessages::EnableClipboardSyncRequest{enable});
}

void UiController::onSessionControllerSetTextClipboardReceived(const std::string& text, bool forcePaste) {
    // The text itself is kept out of the log, since a clipboard can hold passwords.
    _logger->debug("Sending Paste request to ui.");
    sendToUi(ipcmessages::SetTextClipboardRequest{text, forcePaste});
}

void UiController::onSessionControllerFileBrowserPermissionRequested() {
    _logger->debug("Sending file browser permission request.");
    sendToUi(ipcmessages::FileBrowserPermissionRequest{});
}

// From the user interface. The sender is not examined: the service's IPC
// peers are its own processes.

void UiController::onIpcClientMessageReceived(const helper::ApplicationType& /*sender*/,
                                              const std::string& payload) {
    // Built anew for each payload, so the handlers, which capture this, live no longer than the
    // call. Register a handler for a new message type before the dispatch at the end.
    interprocess::IpcMessageDispatcher<ipcmessages::receivers::ServiceUiController> dispatcher(*_logger);
    dispatcher.on<ipcmessages::CustomerCloseRequest>([this](const ipcmessages::CustomerCloseRequest& request) {
        // Logging off is the user interface's own business.
        if (!request.logoff) {
            // The user interface's request to end the session carries logoff false and so arrives
            // here.
            _sessionController.stopSession(common::AttendedStopReasonType::CustomerClose);
        }
    });
    dispatcher.on<ipcmessages::AllPermissionsGranted>([this](const ipcmessages::AllPermissionsGranted&) {
        _logger->info("Permission status arrived from UI");
        _sessionController.onPermissionsGranted();
    });
    dispatcher.on<ipcmessages::FileSendRequest>([this](const ipcmessages::FileSendRequest& request) {
        _logger->info("Customer's file send request accepted. Attempting to send file to agent...");
        _sessionController.onFileSendRequested(request.path);
    });
    dispatcher.on<ipcmessages::FileTransferCancelled>([this](const ipcmessages::FileTransferCancelled& cancelled) {
        _logger->info("Customer's file send request cancelled.");
        // A transfer is named by its GUID here, whereas the send request above has only a path.
        _sessionController.onFileSendCancelled(cancelled.fileGuid);
    });
    dispatcher.on<ipcmessages::FileTransferDownload>([this](const ipcmessages::FileTransferDownload& download) {
        _logger->info("Customer's file download requested. Guid: %s, File path: %s",
                      common::foreignTextForLog(download.fileGuid).c_str(),
                      common::foreignTextForLog(download.path).c_str());
        _sessionController.onFileDownloadRequested(download.fileGuid, download.path);
    });
    dispatcher.on<ipcmessages::ScreenShare>([this](const ipcmessages::ScreenShare& screenShare) {
        _logger->info("Customer screen status changed, state: %s", ipcmessages::toString(screenShare.state));
        // The whole message is handed on, not just the state that is logged.
        _sessionController.onCustomerScreenShareStateChanged(screenShare);
    });
    dispatcher.dispatch(payload);
}

void UiController::onIpcClientConnected(const std::string& address) {
    if (!isUserInterface(address)) {
        return;
    }
    // The lock keeps the collector alive while the record is added. If it is already gone, the
    // record is skipped and the rest still runs.
    if (const auto metrics = _metricsCollector.lock()) {
        metrics->addRecord(common::metrics::Record(common::metrics::Tag::Health::UiConnected,
                                                   {{"version", std::string(common::util::kProgramVersion)}}));
    }
    // Requested on every connect, so a user interface that was restarted gets its chat lines back.
    _sessionController.requestSendChatHistoryToUi();
    // Without a delegate the display state is left out, and the chat history has still been
    // requested.
    if (IUiControllerDelegate* delegate = getDelegate()) {
        delegate->onDisplayChanged();
    }
}

void UiController::onIpcClientDisconnected(const std::string& address) {
    // The same test as on connecting, so the departure of another IPC client leaves the pause as
    // it is.
    if (isUserInterface(address)) {
        _sessionController.resetRcPause();
    }
}

}  // namespace quillon::service
