#pragma once

#include "service/session/ISessionControllerClient.h"
#include "service/uirelay/IUiController.h"

#include "interprocess/IIpcController.h"

#include <cstdint>
#include <memory>
#include <string>

namespace common {
class ILogger;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace quillon::service {

class ISessionController;

// The relay between the session and the attended user interface ("AttendedUi"
// over IPC). Session events become messages to the user interface:
//   onSessionControllerOpenWebsite                  OpenUrlRequest
//   onSessionControllerEnableClipboardSyncReceived  EnableClipboardSyncRequest
//   onSessionControllerSetTextClipboardReceived     SetTextClipboardRequest
//   onSessionControllerFileBrowserPermissionRequested FileBrowserPermissionRequest
//   onSessionControllerConnecting(true), once per loss: a system message,
//       AttendedConnectionState {2}, a second system message
//   onSessionControllerConnected                    AttendedConnectionState {0},
//       once per connection
// and messages from it become calls of the session controller
// (CustomerCloseRequest without logoff, AllPermissionsGranted,
// FileSendRequest, FileTransferCancelled, FileTransferDownload, ScreenShare).
// When the user interface connects it is sent the chat history and, through
// the delegate, the display state; when it leaves, remote control's pause is
// reset. Chat lines pass between the session and the user interface without
// it. Everything runs on the main thread, at once.
class UiController final : public IUiController,
                           public interprocess::IIpcControllerClient,
                           public ISessionControllerClient {
public:
    // The connection state last told to the user interface, as
    // AttendedConnectionState numbers it; NotConnected is never sent.
    enum class ConnectionState : std::int32_t { Connected = 0, NotConnected = 1, Reconnecting = 2 };

    // Subscribes to the IPC controller, then to the session controller; both
    // outlive the relay. The metrics collector is used while it exists.
    UiController(interprocess::IIpcController& ipcController, ISessionController& sessionController,
                 std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                 std::unique_ptr<common::ILogger> logger);
    // Unsubscribes from both, then clears the delegate.
    ~UiController() override;
    UiController(const UiController&) = delete;
    UiController& operator=(const UiController&) = delete;

    // interprocess::IIpcControllerClient
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;
    void onIpcClientConnected(const std::string& address) override;
    void onIpcClientDisconnected(const std::string& address) override;

    // ISessionControllerClient
    void onSessionControllerConnecting(bool reconnecting) override;
    void onSessionControllerConnected(const interprocess::ipcmessages::ProxyInfo& proxy) override;
    void onSessionControllerPickedUp() override {}
    void onSessionControllerDisconnecting(const common::AttendedStopReason& /*reason*/) override {}
    void onSessionControllerDone(const common::AttendedStopReason& /*reason*/) override {}
    void onSessionControllerOpenWebsite(const std::string& browser, const std::string& url) override;
    void onSessionControllerEnableClipboardSyncReceived(bool enable) override;
    void onSessionControllerSetTextClipboardReceived(const std::string& text, bool forcePaste) override;
    void onSessionControllerFileBrowserPermissionRequested() override;

private:
    template <typename Message>
    void sendToUi(const Message& message);
    void setConnectionState(ConnectionState state);

    interprocess::IIpcController& _ipcController;
    ISessionController& _sessionController;
    std::unique_ptr<common::ILogger> _logger;
    std::weak_ptr<common::metrics::IMetricsCollector> _metricsCollector;
    ConnectionState _connectionState = ConnectionState::NotConnected;
};

}  // namespace quillon::service
