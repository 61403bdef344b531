#pragma once

#include <functional>
#include <memory>
#include <string>

namespace common {
class ILogger;
class IParams;
class ITaskQueue;
}  // namespace common

namespace quillon::unattended {

class IAppletCache;
class IUserInterfaceController;

// Unpacks, checks and launches a downloaded applet, and fetches a session's
// parameters into the daemon's working folder.
class IAppletController {
public:
    // Whether "params.json" now holds the fetched parameters.
    using ParamsDone = std::function<void(bool written)>;

    static std::unique_ptr<IAppletController> create(std::unique_ptr<common::ITaskQueue> queue,
                                                     std::unique_ptr<IAppletCache> cache,
                                                     std::shared_ptr<IUserInterfaceController> userInterface,
                                                     common::IParams& params, std::unique_ptr<common::ILogger> logger);

    virtual ~IAppletController() = default;

    // Gets the applet of a session request ("DownloadUrl", "GetBinariesUrl",
    // "GetParamsUrl", "Version"; absent ones empty), unpacks it into a new
    // folder and launches it once its signature is ours. Only the log tells
    // how it went.
    virtual void startApplet(const std::string& downloadUrl, const std::string& binariesUrl,
                             const std::string& paramsUrl, const std::string& version) = 0;
    // Fills the applet cache for the version ahead of a session.
    virtual void updateApplet(const std::string& url, const std::string& version) = 0;
    // Fetches the parameters of a session that runs inside the daemon into
    // "params.json" in the working folder (owner-only). The completion is
    // called once: false when the fetch or the write failed, and an earlier
    // file is then left as it was.
    virtual void downloadParams(const std::string& paramsUrl, ParamsDone whenDone) = 0;
};

}  // namespace quillon::unattended
