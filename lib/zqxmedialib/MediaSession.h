#pragma once

#include "zqxmedialib/MediaTypes.h"
#include "zqxmedialib/VideoFrame.h"

namespace zqxmedialib {

// The session's events, implemented by the program. Called on the library's
// own thread, never after the listener was reset.
class IMediaSessionListener {
public:
    virtual void OnSessionError(ErrorCode code, const char* message) = 0;
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    virtual void OnClosed() = 0;
    virtual void OnDataChannelConnected() = 0;
    virtual void OnDataChannelClosed() = 0;
    virtual void OnLocalVideoSendingStarted() = 0;
    virtual void OnLocalVideoSendingStopped() = 0;
    virtual void OnLocalAudioSendingStarted() = 0;
    virtual void OnLocalAudioSendingStopped() = 0;
    virtual void OnNewStream(const char* label) = 0;
    virtual void OnPeerDisconnected(const char* message) = 0;
    virtual void OnUserExperienceChanged(UserExperienceEventType type, bool active) = 0;
    virtual void OnUserExperienceChanged(const char* streamLabel, UserExperienceEventType type, bool active) = 0;
    virtual void OnCallQualityChanged(CallQuality quality) = 0;
    virtual void OnRecordingVolumeLevelChanged(float level) = 0;
    virtual void OnPlayoutVolumeLevelChanged(float level) = 0;
    virtual void OnRecordingVolumeChanged(float volume, bool muted) = 0;
    virtual void OnPlayoutVolumeChanged(float volume, bool muted) = 0;

protected:
    virtual ~IMediaSessionListener() = default;
};

// The library's side of the signalling: the program hands it the media texts
// of the backend.
class INetworkListener {
public:
    virtual void OnMediaServerMessage(const char* message) = 0;

protected:
    virtual ~INetworkListener() = default;
};

// The program's side of the signalling: the library's media texts for the
// backend go out here, and the library says where the backend's texts go.
class INetwork {
public:
    virtual void SendMediaMessage(const char* message) = 0;
    virtual void SetNetworkListener(INetworkListener* listener) = 0;

protected:
    virtual ~INetwork() = default;
};

// Data-channel texts from the console.
class IEndpointMessageListener {
public:
    virtual void OnEndpointMessage(const char* message, const char* sender) = 0;

protected:
    virtual ~IEndpointMessageListener() = default;
};

// One media session with the console. Made by IMediaClientLib and freed with
// Release; every call may come from any thread of the program.
class IMediaSession {
public:
    virtual void Release() = 0;

    virtual void SetListener(IMediaSessionListener* listener) = 0;
    virtual void SetNetwork(INetwork* network) = 0;
    virtual void SetEndpointMessageListener(IEndpointMessageListener* listener) = 0;
    virtual void ConfigureSession(int configuration) = 0;
    // Registers with the network: from here on the backend's texts reach the
    // session.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The provider is told the frame sink while the local stream is sent.
    virtual void SetFrameProvider(IVideoCaptureListener* provider) = 0;
    virtual void StartLocalStreamSending(int streamIndex, bool video) = 0;
    virtual void StopLocalStreamSending(int streamIndex, bool video) = 0;
    // True when the data channel is open and took the text.
    virtual bool SendEndpointMessage(const char* message) = 0;
    virtual void SetVideoBandwidthEstimate(int minKbps, int maxKbps) = 0;
    virtual void SetVideoMaxQuantization(int maxQuantization) = 0;

protected:
    virtual ~IMediaSession() = default;
};

}  // namespace zqxmedialib
