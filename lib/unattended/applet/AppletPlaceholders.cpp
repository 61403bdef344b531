/*
 * Supplies the two static create functions through which the daemon gets an applet cache and an
 * applet controller, so that callers see only the interfaces. Ownership runs one way: the
 * downloader moves into the cache, and the cache moves into the controller with the task queue and
 * logger. The user interface controller is shared instead. Both classes are in the unnamed
 * namespace, so including AppletController.h here would make the name AppletController ambiguous.
 */
#include "unattended/applet/IAppletCache.h"
#include "unattended/applet/IAppletController.h"

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "backendconnection/IDownloader.h"

// The applet cache and controller hold what they are given and do nothing
// yet; the daemon composes them in their place.
namespace quillon::unattended {
namespace {

class AppletCache final : public IAppletCache {
public:
    // The downloader may be null: the daemon passes none when it has no Qt platform.
    explicit AppletCache(std::unique_ptr<common::IDownloader> downloader) : _downloader(std::move(downloader)) {}

private:
    std::unique_ptr<common::IDownloader> _downloader;
};

class AppletController final : public IAppletController {
public:
    AppletController(std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<IAppletCache> cache,
                     std::shared_ptr<IUserInterfaceController> userInterface, std::unique_ptr<common::ILogger> logger)
        : _queue(std::move(queue)),
          _cache(std::move(cache)),
          _userInterface(std::move(userInterface)),
          _logger(std::move(logger)) {}

private:
    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<IAppletCache> _cache;
    // Shared, since the daemon keeps its own reference and hands others to the session
    // controller's parts.
    std::shared_ptr<IUserInterfaceController> _userInterface;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace

std::unique_ptr<IAppletCache> IAppletCache::create(std::unique_ptr<common::IDownloader> downloader) {
    return std::make_unique<AppletCache>(std::move(downloader));
}

std::unique_ptr<IAppletController> IAppletController::create(std::unique_ptr<common::ITaskQueue> queue,
                                                             std::unique_ptr<IAppletCache> cache,
                                                             std::shared_ptr<IUserInterfaceController> userInterface,
                                                             common::IParams&, std::unique_ptr<common::ILogger> logger) {
    // The parameters are not passed on, so the object holds no reference to them.
    return std::make_unique<AppletController>(std::move(queue), std::move(cache), std::move(userInterface),
                                              std::move(logger));
}

}  // namespace quillon::unattended
