/*
 * Makes the concrete controller behind IUpdateController::create. The class sits in an unnamed
 * namespace, so other files can reach it only through that factory and the interface. Four
 * collaborators pass by move from the caller through the factory into the members, and none of
 * them is called on the way.
 */
#include "unattended/update/IUpdateController.h"

#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/scheduler/ITaskQueue.h"
#include "backendconnection/IDownloader.h"

// The update controller holds what it is given and does nothing yet.
namespace quillon::unattended {
namespace {

class UpdateController final : public IUpdateController {
public:
    UpdateController(std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<common::IDownloader> downloader,
                     std::shared_ptr<common::metrics::IMetricsCollector> metrics,
                     std::unique_ptr<common::ILogger> logger)
        : _queue(std::move(queue)),
          _downloader(std::move(downloader)),
          _metrics(std::move(metrics)),
          _logger(std::move(logger)) {}

private:
    // Members are destroyed in reverse order, so the logger goes first and the queue last.
    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<common::IDownloader> _downloader;
    std::shared_ptr<common::metrics::IMetricsCollector> _metrics;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace

std::unique_ptr<IUpdateController> IUpdateController::create(
    std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<common::IDownloader> downloader,
    std::shared_ptr<common::metrics::IMetricsCollector> metrics, std::unique_ptr<common::ILogger> logger) {
    // Nothing is checked here: a null pointer is stored as it is.
    return std::make_unique<UpdateController>(std::move(queue), std::move(downloader), std::move(metrics),
                                              std::move(logger));
}

}  // namespace quillon::unattended
