#include "common/handler/ApplicationFactories.h"

#include "common/connection/IConnectionController.h"
#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/safestore/ISafeStore.h"

namespace common::application {

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

std::unique_ptr<ISafeStore> createSafeStore(IParams& params) {
    return ISafeStore::create(params, bytesOf(params.getValue("HostId", "")), bytesOf(params.getValue("Salt", "")));
}

std::unique_ptr<IConnectionController> createConnectionController(
    ILogger& logger, ITaskScheduler&, const std::shared_ptr<extension::EventLoopEnvironment>&, QtCorePlatform*,
    helper::ApplicationType type) {
    const char* name = helper::ToString(type);
    logger.trace("Creating connection controller for %s app.", name != nullptr ? name : "");
    return nullptr;
}

}  // namespace common::application
