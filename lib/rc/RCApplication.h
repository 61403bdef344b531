#pragma once

#include "common/application/IApplicationMessageHandler.h"
#include "common/application/IRCApplication.h"
#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/shapes/Rect.h"
#include "interprocess/ipcmessages/RemoteControl.h"
#include "interprocess/ipcmessages/Session.h"
#include "rc/RcParts.h"
#include "rc/capture/IScreenCapturer.h"
#include "rc/input/IUserInputApplier.h"
#include "rc/media/IDataChannelHandler.h"
#include "rc/media/MediaSessionController.h"
#include "rc/media/MediaSessionControllerDelegate.h"
#include "rc/ui/IUIController.h"
#include "zqxmedialib/MediaTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace common {
class IParams;
namespace metrics {
class IMetricsCollector;
struct Record;
}  // namespace metrics
}  // namespace common

namespace rc {

// The remote-control component of the attended service. The service builds
// it, starts it once the session is accepted and the permissions are granted,
// and talks to it only in JSON texts of IPC messages both ways. It owns and
// wires the border frames, the input applier, the screen capturer and the
// media session controller, keeps the capture state that decides whether the
// screen is sent, rebuilds the capture when the displays change, and watches
// the data channel.
//
// Everything runs on the main thread but onDataChannelMessage, which runs on
// the media library's thread: it hands what reaches the capturer, the
// selection and the service to the queue "RcApplication".
class RCApplication final : public IRCApplication,
                            private IUserInputApplierDelegate,
                            public IDataChannelHandler,
                            public MediaSessionControllerDelegate {
public:
    enum class MediaControllerState : std::uint32_t {
        Initialization = 0,
        ScreenCapturingStarted = 1,
        ScreenCapturingStopped = 2,
        ScreenCapturingPaused = 3,
    };

    RCApplication(const Arguments& arguments, common::ITaskScheduler& scheduler, common::IParams& params,
                  common::IApplicationMessageHandler& messageHandler,
                  std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                  RcParts parts = RcParts::standard());
    ~RCApplication() override;

    // common::IApplication
    bool init() override;
    void quit() override;

    // IRCApplication
    void displayChanged() override;
    void frameWindowListUpdated(const std::vector<std::uint64_t>& windowIds) override;
    bool setVideoBandwidthEstimate(std::int32_t minKbps, std::int32_t maxKbps) override;
    bool setVideoMaxQuantization(std::int32_t maxQp) override;
    void RequestAccessibilityPermission() override;
    void WakeUpDisplayIfNeeded() override;

    bool stop() override;

    // IDataChannelHandler
    void onDataChannelOpened() override;
    void onDataChannelClosed() override;
    void onDataChannelMessage(const char* message) override;

    // MediaSessionControllerDelegate
    void sendMessageToProcess(const std::string& message) const override;
    void mediaSessionConnectionFailed() override {}

    // common::IApplicationMessageHandler
    void processMessage(const std::string& message) override;

    MediaControllerState mediaControllerState() const { return _mediaControllerState; }

private:
    // IUserInputApplierDelegate
    void onUserInputApplierRequestCtrlAltDel() const override;
    void onCustomerControllingAction(bool inProgress) const override;

    // Start-up and the parts.
    void createScreenCapture();
    void onScreenCapturerFailure(IScreenCapturer::ResultCode result);
    void createMediaSessionController(const common::shapes::Rect& rect);
    void updateScreenRects();
    bool initInputApplier();

    // Accepted messages.
    void onInputFailStateRequest();
    void onMediaOffer(const std::string& offer);
    void onProxyInfo(const std::string& address, std::uint16_t port, const std::string& user,
                     const std::string& password);
    void onDiagCommand(const interprocess::ipcmessages::DiagnosticsCommand& command);
    void onScreenShare(interprocess::ipcmessages::ScreenShare::State state);
    void pushApplierTask(std::function<void(IUserInputApplier&)> work);
    void runDisplayChange(bool& reschedule);

    // The data channel (handlers and watchdog).
    void onSelectMonitor(std::uint32_t monitorId);
    void onCtrlAltDel();
    void onPong();
    void sendMonitorList();
    void startDataChannelPing();
    void stopDataChannelPing();
    void startDataChannelReliabilityTest();
    void runPingPhase(bool& reschedule);
    void runReliabilityCheck(bool& reschedule);
    void sendPing();
    std::string getPingAsFlatBufferBase64String() const;
    void sendOnDataChannel(const std::string& text);

    // Messages to the service.
    void sendDisplayChanged(interprocess::ipcmessages::ScreenShare::State state, std::uint32_t monitorId,
                            const common::shapes::Rect& rect) const;
    // An all-zero rectangle for no display.
    void sendDisplayEnded() const;
    void sendFatalError(interprocess::ipcmessages::FatalError::Type type,
                        interprocess::ipcmessages::FatalError::RequiredAction requiredAction,
                        const std::string& message) const;
    void addHealthRecord(common::metrics::Record&& record, bool asError) const;
    // The first rectangle being captured, when there is one.
    bool firstCapturedRect(common::shapes::Rect& rect) const;

    std::unique_ptr<IUIController> _uiController;
    std::unique_ptr<IUserInputApplier> _inputApplier;
    std::unique_ptr<IScreenCapturer> _screenCapturer;
    IScreenCapturer::ResultCode _lastCapturerResult = IScreenCapturer::ResultCode::Success;
    std::unique_ptr<MediaSessionController> _mediaSessionController;
    std::unique_ptr<common::ILogger> _logger;
    common::ITaskScheduler& _taskScheduler;
    std::unique_ptr<common::ITaskQueue> _applicationQueue;
    std::unique_ptr<common::ITaskQueue> _dataChannelQueue;
    // Set on the media library's thread, read and cleared by the watchdog.
    std::atomic<bool> _trafficSeen{false};
    bool _watchdogRunning = false;
    bool _dataChannelOpen = false;
    bool _dataChannelFailureReported = false;
    std::atomic<bool> _brokenDataChannelSimulated{false};
    std::uint32_t _pingCount = 0;
    bool _lastInputFailState = false;
    bool _inputFailReportPending = true;
    std::uint32_t _selectedMonitorId = 0xFFFFFFFF;
    std::atomic<bool> _displayChangeInProgress{false};
    common::IApplicationMessageHandler& _messageHandler;
    std::shared_ptr<zqxmedialib::ProxyInfo> _proxyInfo;
    std::vector<std::string> _pendingMediaOffers;
    bool _pongReceived = false;
    MediaControllerState _mediaControllerState = MediaControllerState::Initialization;
    std::weak_ptr<common::metrics::IMetricsCollector> _metricsCollector;
    RcParts _parts;
};

// "Initialization", ..., "Unknown State" for any other value.
const char* toString(RCApplication::MediaControllerState state);

}  // namespace rc
