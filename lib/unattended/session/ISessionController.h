#pragma once

#include "unattended/applet/IAppletController.h"
#include "unattended/endpoints/IBackendEndpointCalls.h"
#include "unattended/update/IUpdateController.h"

#include "common/connection/IConnectionController.h"
#include "common/helper/Delegate.h"
#include "common/logging/ILogger.h"
#include "common/platform/AddressInfo.h"
#include "common/platform/SystemInformation.h"
#include "common/scheduler/ISteadyClock.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/session/UnattendedStopReason.h"

#include <functional>
#include <memory>
#include <string>

namespace common {
class IParams;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace interprocess {
class IIpcController;
class IProcessManager;
}  // namespace interprocess

namespace quillon::unattended {

class IUserInterfaceController;

// What the backend session controller asks of the daemon's application.
class ISessionControllerDelegate {
public:
    virtual ~ISessionControllerDelegate() = default;

    // The controller is done; the daemon ends for the reason.
    virtual void onSessionControllerDone(const common::UnattendedStopReason& reason) = 0;
    // Runs the remote session whose parameters lie in "params.json".
    virtual bool startRemoteSession() = 0;
    virtual bool stopRemoteSession(const common::UnattendedStopReason& reason) = 0;
};

// The daemon's conversation with its backend: the connection with its
// identity, heartbeats, the device report, session requests and update
// checks.
class ISessionController : public common::Delegate<ISessionControllerDelegate> {
public:
    ~ISessionController() override = default;

    // Connects to the backend's web socket at the address.
    virtual void startSession(const std::string& url) = 0;
    // Ends the link for the reason; the first stop wins for good.
    virtual void stopSession(common::UnattendedStopReasonType type) = 0;
    // Drops and re-opens the link with a fresh identity header.
    virtual void requestReconnect() = 0;
    virtual void startUnattendedUpdateChecking() = 0;
    // Reports a fatal error to the backend.
    virtual void onFatalErrorOccured(const std::string& error) = 0;
    // The remote session inside the daemon started (or runs already, left by
    // the daemon's last run) and ended.
    virtual void rcSessionStarted() = 0;
    virtual void rcSessionEnded() = 0;
    // The UI agent reports every permission granted.
    virtual void allPermissionsAreGranted() = 0;
};

// Everything the session controller is built from, in the daemon's
// composition order. The controller takes the owned parts.
struct SessionControllerParts {
    std::unique_ptr<common::ITaskQueue> queue;
    std::unique_ptr<common::IConnectionController> connectionController;
    std::unique_ptr<IAppletController> appletController;
    std::unique_ptr<IUpdateController> updateController;
    std::unique_ptr<IBackendEndpointCalls> endpointCalls;
    std::unique_ptr<platform::SystemInformation> systemInformation;
    std::unique_ptr<common::AddressInfo> addressInfo;
    std::shared_ptr<IUserInterfaceController> userInterface;
    interprocess::IIpcController& ipcController;
    interprocess::IProcessManager& processManager;
    common::IParams& params;
    std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector;
    std::unique_ptr<common::ILogger> logger;
    // What its timed checks measure time on.
    std::shared_ptr<common::ISteadyClock> clock = common::ISteadyClock::system();
};

using SessionControllerFactory = std::function<std::unique_ptr<ISessionController>(SessionControllerParts parts)>;

// The daemon's own controller.
std::unique_ptr<ISessionController> createSessionController(SessionControllerParts parts);

}  // namespace quillon::unattended
