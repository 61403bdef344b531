#pragma once

#include "common/helper/ApplicationType.h"

#include <memory>

class QtCorePlatform;

namespace extension {
class EventLoopEnvironment;
}  // namespace extension

namespace common {
class IConnectionController;
class ILogger;
class IParams;
class ISafeStore;
class ITaskScheduler;
}  // namespace common

namespace common::application {

// The secure store over the parameters, keyed by their "HostId" and "Salt".
std::unique_ptr<ISafeStore> createSafeStore(IParams& params);

// The reconnecting backend connection for a role. It is built on the network
// layer's web-socket connection; without the network layer there is none
// (nullptr), and the role's application runs without a backend connection.
std::unique_ptr<IConnectionController> createConnectionController(
    ILogger& logger, ITaskScheduler& scheduler, const std::shared_ptr<extension::EventLoopEnvironment>& environment,
    QtCorePlatform* platform, helper::ApplicationType type);

}  // namespace common::application
