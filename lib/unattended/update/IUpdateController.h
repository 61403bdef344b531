#pragma once

#include <memory>

namespace common {
class IDownloader;
class ILogger;
class ITaskQueue;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace quillon::unattended {

// Downloads, tests, checks and swaps in an update of the daemon's bundle.
class IUpdateController {
public:
    static std::unique_ptr<IUpdateController> create(std::unique_ptr<common::ITaskQueue> queue,
                                                     std::unique_ptr<common::IDownloader> downloader,
                                                     std::shared_ptr<common::metrics::IMetricsCollector> metrics,
                                                     std::unique_ptr<common::ILogger> logger);

    virtual ~IUpdateController() = default;
};

}  // namespace quillon::unattended
