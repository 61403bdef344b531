/*
 * Builds the secure store and the backend connection that a role starts with. The connection is
 * stacked from the inside out: a web socket over the Qt adapter, then a controller that takes
 * ownership of it. A missing adapter passes through as a null socket and comes out as a null
 * controller.
 */
#include "common/handler/ApplicationFactories.h"

#include "backendconnection/ConnectionController.h"
#include "backendconnection/WebSocketConnection.h"
#include "common/connection/IConnection.h"
#include "common/connection/IConnectionController.h"
#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/safestore/ISafeStore.h"
#include "common/scheduler/ITaskScheduler.h"
#include "qtplatform/QtCorePlatform.h"

namespace common::application {

namespace {

// Copies the characters one for one, without a terminating zero: "abc" gives three bytes.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// The backend web socket over the Qt platform adapter; none without the
// adapter.
std::unique_ptr<IConnection> createWebSocketConnection(
    const std::shared_ptr<extension::EventLoopEnvironment>& environment, ITaskScheduler& scheduler,
    QtCorePlatform* platform, std::unique_ptr<ILogger> logger) {
    // The socket takes the adapter by reference, so null has to be turned away before the
    // dereference below.
    if (platform == nullptr) {
        return nullptr;
    }
    return std::make_unique<WebSocketConnection>(environment, scheduler, *platform, std::move(logger));
}

}  // namespace

std::unique_ptr<ISafeStore> createSafeStore(IParams& params) {
    return ISafeStore::create(params, bytesOf(params.getValue("HostId", "")), bytesOf(params.getValue("Salt", "")));
}

std::unique_ptr<IConnectionController> createConnectionController(
    ILogger& logger, ITaskScheduler& scheduler, const std::shared_ptr<extension::EventLoopEnvironment>& environment,
    QtCorePlatform* platform, helper::ApplicationType type) {
    const char* name = helper::ToString(type);
    // Passing a null pointer for %s is undefined, hence the empty text.
    logger.trace("Creating connection controller for %s app.", name != nullptr ? name : "");
    // Calls the two-argument overload below; the role type serves the log line only.
    return createConnectionController(
        scheduler, createWebSocketConnection(environment, scheduler, platform, ILogger::create("WebSocketConnection")));
}

std::unique_ptr<IConnectionController> createConnectionController(ITaskScheduler& scheduler,
                                                                  std::unique_ptr<IConnection> connection) {
    // Tested first, so that no task queue is requested from the scheduler for a controller that
    // won't exist.
    if (!connection) {
        return nullptr;
    }
    return std::make_unique<ConnectionController>(scheduler.getTaskQueue("ConnectionController"),
                                                  std::move(connection), ILogger::create("ConnectionController"));
}

}  // namespace common::application
