#pragma once

namespace rc {

// Receives what the media session's data channel does: it opens and closes
// (on the main thread) and carries the console's texts (on the media
// library's thread).
class IDataChannelHandler {
public:
    virtual ~IDataChannelHandler() = default;

    virtual void onDataChannelOpened() = 0;
    virtual void onDataChannelClosed() = 0;
    // One NUL-terminated text from the console.
    virtual void onDataChannelMessage(const char* message) = 0;
};

}  // namespace rc
