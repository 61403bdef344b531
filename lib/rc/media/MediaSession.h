#pragma once

#include "common/helper/Delegate.h"
#include "common/logging/ILogger.h"
#include "rc/media/IMediaSessionMessageHandler.h"
#include "zqxmedialib/MediaSession.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace common::metrics {
class IMetricsCollector;
}  // namespace common::metrics

namespace rc {

// What the media library calls back for one session: it owns the library's
// session, records the session's health events and hands everything that
// matters to its controller. It works on the library's calling threads; the
// connected flag and the handler pointer change atomically.
class MediaSession final : public zqxmedialib::IMediaSessionListener,
                           public zqxmedialib::INetwork,
                           public zqxmedialib::IEndpointMessageListener,
                           public common::Delegate<IMediaSessionMessageHandler> {
public:
    MediaSession(std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                 std::unique_ptr<common::ILogger> logger);
    ~MediaSession() override;

    // Takes over the library's session (releasing one held before) and
    // starts it.
    void setMediaLibrarySession(zqxmedialib::IMediaSession* session);
    bool hasMediaLibrarySession() const { return _session != nullptr; }
    void setFrameProvider(zqxmedialib::IVideoCaptureListener* provider);
    void pushMediaServerMessage(const std::string& message);
    bool sendEndpointMessage(const char* message);
    void startLocalStreamSending();
    void stopLocalStreamSending();
    void setVideoBandwidthEstimate(int minKbps, int maxKbps);
    void setVideoMaxQuantization(int maxQuantization);

    // zqxmedialib::IMediaSessionListener
    void OnSessionError(zqxmedialib::ErrorCode code, const char* message) override;
    void OnConnected() override;
    void OnDisconnected() override;
    void OnClosed() override;
    void OnDataChannelConnected() override;
    void OnDataChannelClosed() override;
    void OnLocalVideoSendingStarted() override {}
    void OnLocalVideoSendingStopped() override {}
    void OnLocalAudioSendingStarted() override {}
    void OnLocalAudioSendingStopped() override {}
    void OnNewStream(const char* label) override;
    void OnPeerDisconnected(const char* message) override;
    void OnUserExperienceChanged(zqxmedialib::UserExperienceEventType /*type*/, bool /*active*/) override {}
    void OnUserExperienceChanged(const char* /*streamLabel*/, zqxmedialib::UserExperienceEventType /*type*/,
                                 bool /*active*/) override {}
    void OnCallQualityChanged(zqxmedialib::CallQuality quality) override;
    void OnRecordingVolumeLevelChanged(float /*level*/) override {}
    void OnPlayoutVolumeLevelChanged(float /*level*/) override {}
    void OnRecordingVolumeChanged(float /*volume*/, bool /*muted*/) override {}
    void OnPlayoutVolumeChanged(float /*volume*/, bool /*muted*/) override {}

    // zqxmedialib::INetwork
    void SendMediaMessage(const char* message) override;
    void SetNetworkListener(zqxmedialib::INetworkListener* listener) override;

    // zqxmedialib::IEndpointMessageListener
    void OnEndpointMessage(const char* message, const char* sender) override;

private:
    void addRecord(const char* tag, bool asError, std::map<std::string, std::string> values) const;

    std::unique_ptr<common::ILogger> _logger;
    zqxmedialib::IMediaSession* _session = nullptr;
    std::atomic<zqxmedialib::INetworkListener*> _networkListener{nullptr};
    std::atomic<bool> _connected{false};
    std::weak_ptr<common::metrics::IMetricsCollector> _metricsCollector;
};

}  // namespace rc
