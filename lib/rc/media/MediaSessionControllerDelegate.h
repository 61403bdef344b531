#pragma once

#include <string>

namespace rc {

// The remote-control application, as its media session controller reaches
// it.
class MediaSessionControllerDelegate {
public:
    virtual ~MediaSessionControllerDelegate() = default;

    // The JSON text of one IPC message for the attended service.
    virtual void sendMessageToProcess(const std::string& message) const = 0;
    virtual void mediaSessionConnectionFailed() = 0;
};

}  // namespace rc
