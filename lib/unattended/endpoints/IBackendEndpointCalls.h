#pragma once

#include "interprocess/IIpcController.h"
#include "unattended/protocol/BackendMessages.h"

#include <functional>
#include <string>

namespace quillon::unattended {

// The daemon's two questions to the backend over HTTPS. It is also an IPC
// client: proxy credentials that the UI agent hands in go to the network
// layer.
class IBackendEndpointCalls : public interprocess::IIpcControllerClient {
public:
    // true: a reply was received and read into the record. false: the request
    // failed or its reply was unreadable; the record is then the default one
    // (or what the reader filled in before it stopped).
    using AppletCallback = std::function<void(bool success, const DownloadApplet& applet)>;
    // As above; true with an empty "NewVersion" means no update is offered.
    using UpdateCallback = std::function<void(bool success, const UpdateYourself& update)>;

    ~IBackendEndpointCalls() override = default;

    // The applet a session of that PIN code needs. False, and no callback,
    // when there is no base address; otherwise the callback is called once,
    // later, on the main thread.
    virtual bool requestAppletDownloadParam(const std::string& pinCode, AppletCallback callback) = 0;
    // Whether a build newer than this one is offered; as above.
    virtual bool requestUnattendedUpdateParams(UpdateCallback callback) = 0;
};

}  // namespace quillon::unattended
