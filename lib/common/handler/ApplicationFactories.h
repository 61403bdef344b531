#pragma once

#include "common/helper/ApplicationType.h"

#include <memory>

class QtCorePlatform;

namespace extension {
class EventLoopEnvironment;
}  // namespace extension

namespace common {
class IConnection;
class IConnectionController;
class ILogger;
class IParams;
class ISafeStore;
class ITaskScheduler;
}  // namespace common

namespace common::application {

// The secure store over the parameters, keyed by their "HostId" and "Salt".
std::unique_ptr<ISafeStore> createSafeStore(IParams& params);

// The reconnecting backend connection for a role, over the web socket of the
// Qt platform adapter. Without the adapter there is none (nullptr), and
// the role's application runs without a backend connection.
std::unique_ptr<IConnectionController> createConnectionController(
    ILogger& logger, ITaskScheduler& scheduler, const std::shared_ptr<extension::EventLoopEnvironment>& environment,
    QtCorePlatform* platform, helper::ApplicationType type);

// The controller over the given connection, on its own queue
// "ConnectionController" of the scheduler; nullptr without a connection.
std::unique_ptr<IConnectionController> createConnectionController(ITaskScheduler& scheduler,
                                                                  std::unique_ptr<IConnection> connection);

}  // namespace common::application
