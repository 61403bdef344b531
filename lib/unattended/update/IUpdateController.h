#pragma once

#include <functional>
#include <memory>
#include <string>

namespace common {
class IDownloader;
class ILogger;
class ITaskQueue;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace quillon::unattended {

// Downloads, tests, checks and swaps in an update of the daemon's bundle
// "KelvoroRemoteSupportUnattended.app" in the application's main folder.
class IUpdateController {
public:
    using Done = std::function<void(bool ok)>;

    static std::unique_ptr<IUpdateController> create(std::unique_ptr<common::ITaskQueue> queue,
                                                     std::unique_ptr<common::IDownloader> downloader,
                                                     std::shared_ptr<common::metrics::IMetricsCollector> metrics,
                                                     std::unique_ptr<common::ILogger> logger);

    virtual ~IUpdateController() = default;

    // Fetches the update archive ("DownloadUrl", "NewVersion" of the
    // backend's offer) into the main folder; `done` is called once, later:
    // true when it arrived, and the update is then available. Whatever was
    // available before is not from the moment the download starts.
    virtual void downloadUpdate(const std::string& url, const std::string& version, Done done) = 0;
    // Installs the available update at once (the service name is not used);
    // `done` is called before this returns: true when the new bundle is in
    // place. Afterwards nothing is available.
    virtual void installUpdate(const std::wstring& serviceName, Done done) = 0;
    virtual bool isUpdateAvailable() const = 0;
    // Empty when none.
    virtual std::string getAvailableUpdateVersion() const = 0;
};

}  // namespace quillon::unattended
