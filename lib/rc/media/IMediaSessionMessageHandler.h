#pragma once

#include "zqxmedialib/MediaTypes.h"

namespace rc {

// What the media session hands on to its controller, on the media library's
// threads.
class IMediaSessionMessageHandler {
public:
    virtual ~IMediaSessionMessageHandler() = default;

    virtual void onConnected() = 0;
    // A media text for the backend.
    virtual void onMediaMessage(const char* message) = 0;
    // A data-channel text from the console.
    virtual void onDataChannelMessage(const char* message) = 0;
    virtual void onMediaSessionConnectionFailed(const zqxmedialib::ErrorCode& code, const char* message) = 0;
    virtual void onMediaSessionDisconnected() const = 0;
    virtual void onMediaSessionClosed() const = 0;
    virtual void onCallQualityChanged(zqxmedialib::CallQuality quality) = 0;
};

}  // namespace rc
