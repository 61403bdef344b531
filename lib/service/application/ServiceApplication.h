#pragma once

#include "service/application/IServiceApplication.h"
#include "service/session/ISessionControllerClient.h"
#include "service/uirelay/IUiController.h"

#include "common/application/IApplicationMessageHandler.h"
#include "common/scheduler/ISteadyClock.h"
#include "interprocess/IIpcController.h"
#include "interprocess/ipcmessages/RemoteControl.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QtCorePlatform;

namespace common {
class DirectFoundationLogSender;
class IConnectionController;
class IHttpExchangeFactory;
class ILaunchCtl;
class ILogger;
class ISafeStore;
class ITaskQueue;
class ITaskScheduler;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace extension {
class EventLoopEnvironment;
}  // namespace extension

namespace interprocess {
class IProcessManager;
}  // namespace interprocess

namespace rc {
class IRCApplication;
}  // namespace rc

namespace quillon::service {

class IDiagnostics;
class IFileManager;
class ILoginController;
class IRcController;
class IRebootController;
class ISessionController;
class ISessionInitializer;
class ISessionParams;
class ISystemInfo;

// What tests replace in the attended service; the standard parts otherwise.
struct ServiceApplicationOptions {
    // Measures the bounded waits and the session's heartbeats.
    std::shared_ptr<common::ISteadyClock> clock = common::ISteadyClock::system();
    // Makes the session initialiser in place of the standard one.
    std::function<std::unique_ptr<ISessionInitializer>()> makeSessionInitializer;
    // Makes the session controller in place of the standard one, which the
    // connection controller and the installer were meant for; they go.
    std::function<std::unique_ptr<ISessionController>()> makeSessionController;
    // Makes the remote-control component in place of the standard one; it
    // sends through the handler (the service).
    std::function<std::shared_ptr<rc::IRCApplication>(common::IApplicationMessageHandler& handler)>
        makeRcApplication;
    // How long the switch to service mode waits, at most, for the relaunched
    // program to name its exit code; the session's main thread waits with it.
    std::chrono::milliseconds serviceModeOutputLimit{std::chrono::seconds(15)};
};

// The attended service: the application of the process that carries one
// attended support session, and the composition root that builds and wires
// every component of that process. The unattended daemon builds it too, for
// a session inside its own process ("SessionFromUA"), and is then its
// delegate. Everything runs on the main thread.
class ServiceApplication final : public IServiceApplication,
                                 public ISessionControllerClient,
                                 public interprocess::IIpcControllerClient,
                                 public common::IApplicationMessageHandler,
                                 public ISessionControllerDelegate,
                                 public IUiControllerDelegate {
public:
    // How long stopSession waits at most for the end of the session to
    // reach the backend: a backend that is gone must not keep the quit
    // waiting.
    static constexpr std::chrono::seconds kEndMessageWaitLimit{10};
    // After this many fatal errors of remote control that asked for a
    // restart, the session goes on without restarting.
    static constexpr std::uint32_t kMaxRestartsAfterFatalError = 10;
    // How long the session's initialisation waits for the user's proxy
    // credentials unless the parameters say otherwise.
    static constexpr std::chrono::minutes kDefaultProxyAnswerLimit{5};
    // EX_TEMPFAIL: the job's KeepAlive restarts only an unsuccessful exit.
    static constexpr int kRestartExitCode = 75;

    using Options = ServiceApplicationOptions;

    // Builds every component; nothing starts before init(). The scheduler,
    // the parameters, the platform and the safe store outlive the
    // application. The platform is required.
    ServiceApplication(const Arguments& arguments, common::ITaskScheduler& taskScheduler, common::IParams& params,
                       QtCorePlatform* qtPlatform, std::shared_ptr<extension::EventLoopEnvironment> environment,
                       std::shared_ptr<common::metrics::IMetricsCollector> metricsCollector,
                       common::ISafeStore* safeStore,
                       std::unique_ptr<common::IConnectionController> connectionController,
                       Options options = Options());
    // stop(), then the members in reverse order of declaration.
    ~ServiceApplication() override;
    ServiceApplication(const ServiceApplication&) = delete;
    ServiceApplication& operator=(const ServiceApplication&) = delete;

    // common::IApplication
    void onLocalSocketMessage(const std::string& message) override;
    // Starts IPC and the session, or the session's initialisation by PIN
    // code; false (fatal "Init session failed.") when that request could not
    // be sent, and at once once the quit has begun.
    bool init() override;
    // kRestartExitCode after a quit for a failed remote control, so that
    // launchd starts the service again; else 0.
    int getReturnCode() override { return _returnCode; }

    // IServiceApplication
    void quitWithReason(const common::AttendedStopReason& reason) override;
    void startSession() override;
    void stopSession(const common::AttendedStopReason& reason) override;

    // Runs what is left on the application's queue; false when already
    // stopped.
    bool stop() override;

    // ISessionControllerClient
    void onSessionControllerDone(const common::AttendedStopReason& reason) override;
    void onSessionControllerServiceModeRequestReceived(const std::string& user, const std::string& password) override;
    void onSessionControllerSessionAccepted() override;

    // interprocess::IIpcControllerClient
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;
    void onIpcClientSynchronousMessageReceived(const helper::ApplicationType& sender,
                                               const std::string& payload) override;
    void onIpcClientListening(const std::string& address) override;

    // common::IApplicationMessageHandler: what the remote-control component
    // sends.
    void processMessage(const std::string& message) override;

    // ISessionControllerDelegate
    void onPermissionsGranted() override;

    // IUiControllerDelegate
    void onDisplayChanged() override;

    // A fatal error reported by the remote-control component. Restarts are
    // counted in "RestartedAfterFatalError", which lives as long as the
    // parameter file; from the tenth on the error reaches the session as one
    // that asks for nothing.
    void fatalErrorOccured(const interprocess::ipcmessages::FatalError& error);
    // Records "health-service-quit-requested" with the crash reports of the
    // service's processes.
    void collectCrashAnalytics(const common::AttendedStopReason& reason);

private:
    class ProxyRequestForwarder;

    void initLogging();
    void initQtPlatform();
    // No handler of the platform reaches the application once it goes.
    void closeQtPlatformHandlers();
    // Asks the user interface for the proxy's credentials, on behalf of the
    // session's initialisation while it runs, else of the session.
    void askForProxyCredentials(const std::string& proxy);
    void processMessageInternal(const std::string& json);
    void displayChanged(const interprocess::ipcmessages::DisplayChanged& display);
    void sendDisplayState();
    void initLocalization();
    bool initSession();
    std::chrono::milliseconds proxyAnswerLimit() const;
    // The user interface's launch agent: registered afresh and loaded.
    void startUi();
    // Whether the quit for the reason ends the process for launchd to start
    // it again.
    static bool restartsAfterQuit(const common::AttendedStopReason& reason, bool sessionFromUA);
    bool amIService() const;
    // Records each missing permission.
    bool arePermissionsGranted() const;
    void sessionAccepted();
    // Remote control, once, unless the quit has begun; a failed start asks
    // the session for a restart and is tried again at the next grant.
    void startRc();
    // Relaunches the program as administrator with "-regsvc", which
    // registers the service as a daemon, then ends the session for the
    // restart as a service.
    void goToServiceModeWithUserCredential(const std::string& user, const std::string& password);
    // The last step of the quit, run as the application queue's final task.
    void finalQuit(const common::AttendedStopReason& reason, bool sessionFromUA);
    void unloadUiAgent();

    std::string _workingPath;
    std::shared_ptr<rc::IRCApplication> _rcApplication;
    common::ITaskScheduler& _taskScheduler;
    std::unique_ptr<common::ILogger> _logger;
    std::shared_ptr<common::metrics::IMetricsCollector> _metricsCollector;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    std::unique_ptr<ISessionParams> _sessionParams;
    std::unique_ptr<interprocess::IIpcController> _ipcController;
    std::unique_ptr<interprocess::IProcessManager> _processManager;
    std::unique_ptr<IFileManager> _fileManager;
    std::unique_ptr<ISessionController> _sessionController;
    std::unique_ptr<ISessionInitializer> _sessionInitializer;
    // The token requests of the direct log upload go through these; they
    // outlive the sender.
    std::unique_ptr<common::IHttpExchangeFactory> _httpExchanges;
    std::unique_ptr<common::DirectFoundationLogSender> _directFoundationLogSender;
    std::unique_ptr<IUiController> _uiController;
    std::unique_ptr<IRcController> _rcController;
    std::unique_ptr<IRebootController> _rebootController;
    std::unique_ptr<ISystemInfo> _systemInfo;
    std::unique_ptr<ILoginController> _loginController;
    std::unique_ptr<IDiagnostics> _diagnostics;
    std::shared_ptr<extension::EventLoopEnvironment> _environment;
    bool _quitting = false;
    int _returnCode = 0;
    QtCorePlatform* _qtPlatform = nullptr;
    bool _rcStarted = false;
    interprocess::ipcmessages::DisplayChanged _lastDisplayChanged;
    std::unique_ptr<common::ILaunchCtl> _launchCtl;
    Options _options;
    std::shared_ptr<ProxyRequestForwarder> _proxyRequests;
    // From the session's initialisation request until its answer.
    bool _sessionInitPending = false;
};

}  // namespace quillon::service
