#pragma once

#include "common/helper/Delegate.h"
#include "common/helper/Stoppable.h"
#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/shapes/Rect.h"
#include "rc/media/IDataChannelHandler.h"
#include "rc/media/IMediaSessionMessageHandler.h"
#include "rc/media/MediaSession.h"
#include "rc/media/MediaSessionControllerDelegate.h"
#include "zqxmedialib/MediaClientLib.h"

#include <memory>
#include <string>

namespace common::metrics {
class IMetricsCollector;
}  // namespace common::metrics

namespace rc {

// Connects the remote-control application to the media library: makes the
// library object and one media session for the shared area, and relays both
// ways: the backend's media texts into the library and the library's out as
// MediaAnswer; the console's data-channel texts to the application's handler
// (at once, on the library's thread) and the application's to the console;
// the session's state as the data channel opening and closing; failures as
// FatalError; the call quality to the console.
//
// When the library gives no session, the controller reports a FatalError
// that asks for a restart and stays inert: nothing is relayed either way.
class MediaSessionController final : public zqxmedialib::IMediaClientLibListener,
                                     public zqxmedialib::ILoggerListener,
                                     public IMediaSessionMessageHandler,
                                     public common::Delegate<MediaSessionControllerDelegate>,
                                     public common::Stoppable {
public:
    MediaSessionController(zqxmedialib::IVideoCaptureListener* captureListener,
                           std::unique_ptr<common::ILogger> logger, std::unique_ptr<common::ITaskQueue> queue,
                           IDataChannelHandler& dataChannelHandler,
                           const std::shared_ptr<zqxmedialib::ProxyInfo>& proxyInfo,
                           std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector);
    ~MediaSessionController() override;

    void start(const common::shapes::Rect& rect);
    bool stop() override;
    void offerReceived(const std::string& text);
    bool sendMessageOnDataChannel(const char* text);
    void startLocalStreamSending();
    void stopLocalStreamSending();
    // Each false when there is no media session to tune.
    bool setVideoBandwidthEstimate(int minKbps, int maxKbps);
    bool setVideoMaxQuantization(int maxQuantization);
    void setVideoCaptureListener(zqxmedialib::IVideoCaptureListener* listener);

    // zqxmedialib::IMediaClientLibListener
    void OnDevicesChanged(bool /*audioDevices*/, bool /*videoDevices*/) override {}
    void OnLibError(zqxmedialib::ErrorCode code, const char* message) override;

    // IMediaSessionMessageHandler
    void onConnected() override;
    void onMediaMessage(const char* message) override;
    void onDataChannelMessage(const char* message) override;
    void onMediaSessionConnectionFailed(const zqxmedialib::ErrorCode& code, const char* message) override;
    void onMediaSessionDisconnected() const override;
    void onMediaSessionClosed() const override;
    void onCallQualityChanged(zqxmedialib::CallQuality quality) override;

    // zqxmedialib::ILoggerListener
    void OnError(const char* message) override;
    void OnDebug(const char* message) override;
    void OnInfo(const char* message) override;
    void OnWarn(const char* message) override;

private:
    void pushTask(std::function<void()> work) const;
    // Lets go of the library's listeners and session.
    void detachFromLibrary();
    void sendFatalError(const std::string& message) const;
    void sendToProcess(const std::string& message) const;

    struct ReleaseLibrary {
        void operator()(zqxmedialib::IMediaClientLib* library) const { library->Release(); }
    };

    // First, so that it goes last: everything else of the library's is gone
    // by then.
    std::unique_ptr<zqxmedialib::IMediaClientLib, ReleaseLibrary> _library;
    std::unique_ptr<MediaSession> _mediaSession;
    zqxmedialib::IVideoCaptureListener* _captureListener;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<common::ITaskQueue> _queue;
    IDataChannelHandler& _dataChannelHandler;
    std::shared_ptr<zqxmedialib::ProxyInfo> _proxyInfo;
    std::weak_ptr<common::metrics::IMetricsCollector> _metricsCollector;
    // No session came from the library: the controller relays nothing.
    bool _inert = false;
};

}  // namespace rc
