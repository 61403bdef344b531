#pragma once

#include "unattended/session/ISessionController.h"

#include "common/application/IApplication.h"
#include "common/session/UnattendedStopReason.h"
#include "interprocess/IIpcController.h"
#include "service/application/IServiceApplication.h"

#include <functional>
#include <memory>
#include <string>

namespace common {
class ILaunchCtl;
class ISafeStore;
class ITaskQueue;
}  // namespace common

namespace interprocess {
class IProcessManager;
}  // namespace interprocess

namespace quillon::unattended {

class IUserInterfaceController;

// The daemon's application as its components see it.
class IUnattendedApplication : public common::Application {
public:
    using Application::Application;

    // Puts the per-user UI agent in place with launchd.
    virtual void startUi() = 0;
    // Ends the daemon for the reason; the first reason given wins.
    virtual void quitWithReason(const common::UnattendedStopReason& reason) = 0;
    // Whether the daemon ended for a successful self-update.
    virtual bool getResult() const = 0;
};

// How the daemon makes the components that tests replace.
struct UnattendedComponentFactories {
    using IpcControllerFactory = std::function<std::unique_ptr<interprocess::IIpcController>(
        const std::string& ownAddress, const std::string& queuePrefix, common::ITaskScheduler& scheduler)>;
    using LaunchControlFactory = std::function<std::unique_ptr<common::ILaunchCtl>(const std::string& uniqueId)>;
    // The attended service application of a session inside the daemon, over
    // the session's parameters and a connection controller of its own.
    using ServiceApplicationFactory = std::function<std::shared_ptr<service::IServiceApplication>(
        const common::IApplication::Arguments& arguments, common::ITaskScheduler& scheduler,
        common::IParams& sessionParams, QtCorePlatform* qtPlatform,
        std::shared_ptr<extension::EventLoopEnvironment> environment,
        std::shared_ptr<common::metrics::IMetricsCollector> metricsCollector, common::ISafeStore* safeStore,
        std::unique_ptr<common::IConnectionController> connectionController)>;
    // The backend connection of such a session, for the role Attended.
    using SessionConnectionFactory = std::function<std::unique_ptr<common::IConnectionController>(
        common::ILogger& logger, common::ITaskScheduler& scheduler,
        const std::shared_ptr<extension::EventLoopEnvironment>& environment, QtCorePlatform* qtPlatform)>;

    // Every one the system's own.
    static UnattendedComponentFactories system();

    IpcControllerFactory ipcController;
    SessionControllerFactory sessionController;
    LaunchControlFactory launchControl;
    ServiceApplicationFactory serviceApplication;
    SessionConnectionFactory sessionConnection;
};

// The composition root of the unattended daemon: it builds every component
// in a fixed order, serves the daemon's IPC ("Unattended", or
// "CustomerAttendedApp" offline), connects to the backend at init (not
// offline), launches the UI agent once its IPC server listens, and ends only
// through quitWithReason. Everything runs on the main thread.
class UnattendedApplication : public IUnattendedApplication,
                              public common::IApplicationDelegate,
                              public interprocess::IIpcControllerClient,
                              public ISessionControllerDelegate {
public:
    UnattendedApplication(const Arguments& arguments, common::ITaskScheduler& scheduler, common::IParams& params,
                          QtCorePlatform* qtPlatform, std::shared_ptr<extension::EventLoopEnvironment> environment,
                          std::shared_ptr<common::metrics::IMetricsCollector> metricsCollector,
                          common::ISafeStore* safeStore,
                          std::unique_ptr<common::IConnectionController> connectionController,
                          UnattendedComponentFactories factories = UnattendedComponentFactories::system());
    ~UnattendedApplication() override;
    UnattendedApplication(const UnattendedApplication&) = delete;
    UnattendedApplication& operator=(const UnattendedApplication&) = delete;

    // An error the logger process reports goes to the backend.
    void onLocalSocketMessage(const std::string& message) override;
    bool init() override;
    void quitWithReason(const common::UnattendedStopReason& reason) override;
    bool getResult() const override;

    void onSessionControllerDone(const common::UnattendedStopReason& reason) override;
    bool startRemoteSession() override;
    bool stopRemoteSession(const common::UnattendedStopReason& reason) override;

    void onIpcClientListening(const std::string& address) override;
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;
    void onIpcClientSynchronousMessageReceived(const helper::ApplicationType& sender,
                                               const std::string& payload) override;

    void applicationQuit() override;
    void applicationRestartNeeded() override;

protected:
    // The agent's role: only its messages are the agent's.
    helper::ApplicationType uiRole() const;
    // Kept for the quit, which unregisters and unloads the agent.
    std::unique_ptr<common::ILaunchCtl>& uiLaunchControl() { return _uiLaunchCtl; }
    const UnattendedComponentFactories& factories() const { return _factories; }
    const common::ILogger& logger() const { return *_logger; }

private:
    void ipcMsgReceived(const helper::ApplicationType& sender, const std::string& payload);
    void writeStartMetric();
    void logParameters() const;
    // Builds what follows the IPC server, in the composition order.
    void createComponents(std::unique_ptr<common::IConnectionController> connectionController);
    void startRemoteSessionInternal();
    // Builds the embedded service application over the session parameters
    // and initialises it; false when its init failed.
    bool buildServiceApplication();
    void buildTask();
    void restartTask();
    void cleanupSession();
    void tellAgentSessionRuns(bool running);
    void quitTask();
    void postQuit(const common::UnattendedStopReason& reason);

    UnattendedComponentFactories _factories;
    common::ITaskScheduler& _scheduler;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<common::ITaskQueue> _queue;
    common::ISafeStore* _safeStore;
    std::unique_ptr<interprocess::IIpcController> _ipcController;
    std::unique_ptr<interprocess::IProcessManager> _processManager;
    std::shared_ptr<IUserInterfaceController> _userInterface;
    std::unique_ptr<ISessionController> _sessionController;
    QtCorePlatform* _qtPlatform;
    std::shared_ptr<common::metrics::IMetricsCollector> _metricsCollector;
    std::shared_ptr<extension::EventLoopEnvironment> _environment;
    common::UnattendedStopReason _stopReason{common::UnattendedStopReasonType::None};
    bool _offline = false;
    // The service application reads the session parameters: it goes first.
    std::unique_ptr<common::IParams> _sessionParams;
    std::shared_ptr<service::IServiceApplication> _serviceApplication;
    bool _quitting = false;
    std::unique_ptr<common::ILaunchCtl> _uiLaunchCtl;
};

// The macOS daemon: it launches the UI agent
// ("com.kelvoro.remotesupport.agent.UnattendedUi", the program
// "KelvoroRemoteSupportUnattended" beside the daemon's own executable) for
// every visible user when it runs as root.
class UnattendedApplicationMac final : public UnattendedApplication {
public:
    using UnattendedApplication::UnattendedApplication;

    void startUi() override;
};

// The factory the daemon's main installs in the skeleton's slot: the macOS
// daemon on the given components.
common::IApplication::ExtendedCreateDelegate makeDaemonFactory(
    UnattendedComponentFactories factories = UnattendedComponentFactories::system());

}  // namespace quillon::unattended
