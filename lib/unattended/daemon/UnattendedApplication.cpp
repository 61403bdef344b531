/*
 * Runs the daemon's life: the constructor starts the IPC server and builds the components, init()
 * starts update checks, resumes a leftover session and opens the backend session, and
 * quitWithReason() followed by quitTask() takes it all down. A remote session inside the daemon
 * lives in _sessionParams, backed by a file in the working folder, and _serviceApplication, which
 * is built over it. Building, restarting, cleaning up and posted quits go through _queue, so they
 * run after the callback that asked for them. _quitting bars new sessions once the end has begun,
 * and a file still present then makes the next start resume.
 */
#include "unattended/daemon/UnattendedApplication.h"

#include "unattended/applet/IAppletCache.h"
#include "unattended/applet/IAppletController.h"
#include "unattended/daemon/IUserInterfaceController.h"
#include "unattended/daemon/ParameterDump.h"
#include "unattended/endpoints/BackendEndpointCalls.h"
#include "unattended/update/IUpdateController.h"

#include "common/connection/IConnectionController.h"
#include "common/events/Events.h"
#include "common/handler/ApplicationFactories.h"
#include "common/events/IEventBus.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/params/JsonFileParams.h"
#include "common/platform/AddressInfo.h"
#include "common/platform/SystemInformation.h"
#include "common/safestore/ISafeStore.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/ProcessUtils.h"
#include "common/util/Utf.h"
#include "common/util/Version.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/ipcmessages/Receivers.h"
#include "interprocess/process/IProcessManager.h"
#include "backendconnection/IDownloader.h"
#include "network/environment/EventLoopEnvironment.h"
#include "qtplatform/QtCorePlatform.h"
#include "service/application/ServiceApplication.h"

#include <boost/filesystem/operations.hpp>

#include <utility>

namespace quillon::unattended {
namespace {

namespace messages = interprocess::ipcmessages;
using StopType = common::UnattendedStopReasonType;

// Its presence is itself a state: it marks a session to run or resume, so it is removed once a
// session is over.
constexpr const char* kSessionParamsFile = "params.json";

boost::filesystem::path sessionParamsPath() {
    return boost::filesystem::path(common::util::getWorkingPath()) / kSessionParamsFile;
}

// Existence alone counts, not content. An error while looking is taken as no file, because the
// error code overload reports it instead of throwing.
bool sessionParamsExist() {
    boost::system::error_code error;
    const auto status = boost::filesystem::status(sessionParamsPath(), error);
    return !error && boost::filesystem::exists(status);
}

}  // namespace

// The real implementations behind the constructor's factories argument. A caller can pass other
// functions to build the application around different parts.
UnattendedComponentFactories UnattendedComponentFactories::system() {
    UnattendedComponentFactories factories;
    factories.ipcController = [](const std::string& ownAddress, const std::string& queuePrefix,
                                 common::ITaskScheduler& scheduler) {
        return interprocess::IIpcController::create(ownAddress, queuePrefix, scheduler,
                                                    common::ILogger::create("IpcController"));
    };
    factories.sessionController = createSessionController;
    factories.launchControl = [](const std::string& uniqueId) { return common::ILaunchCtl::Create(uniqueId); };
    factories.serviceApplication =
        [](const common::IApplication::Arguments& arguments, common::ITaskScheduler& scheduler,
           common::IParams& sessionParams, QtCorePlatform* qtPlatform,
           std::shared_ptr<extension::EventLoopEnvironment> environment,
           std::shared_ptr<common::metrics::IMetricsCollector> metricsCollector, common::ISafeStore* safeStore,
           std::unique_ptr<common::IConnectionController> connectionController)
        -> std::shared_ptr<service::IServiceApplication> {
        return std::make_shared<service::ServiceApplication>(arguments, scheduler, sessionParams, qtPlatform,
                                                             std::move(environment), std::move(metricsCollector),
                                                             safeStore, std::move(connectionController));
    };
    // The connection is made for the Attended role, not the daemon's own, because it serves the
    // session that runs inside the daemon. buildServiceApplication() asks for a new one at each
    // build, restarts included.
    factories.sessionConnection = [](common::ILogger& logger, common::ITaskScheduler& scheduler,
                                     const std::shared_ptr<extension::EventLoopEnvironment>& environment,
                                     QtCorePlatform* qtPlatform) {
        return common::application::createConnectionController(logger, scheduler, environment, qtPlatform,
                                                               helper::ApplicationType::Attended);
    };
    return factories;
}

UnattendedApplication::UnattendedApplication(const Arguments& arguments, common::ITaskScheduler& scheduler,
                                             common::IParams& params, QtCorePlatform* qtPlatform,
                                             std::shared_ptr<extension::EventLoopEnvironment> environment,
                                             std::shared_ptr<common::metrics::IMetricsCollector> metricsCollector,
                                             common::ISafeStore* safeStore,
                                             std::unique_ptr<common::IConnectionController> connectionController,
                                             UnattendedComponentFactories factories)
    : IUnattendedApplication(arguments, params),
      _factories(std::move(factories)),
      _scheduler(scheduler),
      _logger(common::ILogger::create("Unattended")),
      _queue(scheduler.getTaskQueue("UnattendedApplication")),
      _safeStore(safeStore),
      _qtPlatform(qtPlatform),
      _metricsCollector(std::move(metricsCollector)),
      _environment(std::move(environment)) {
    // Read first, since both the daemon's own IPC role and the agent role that uiRole() expects
    // depend on it.
    _offline = _params.getValueAs<bool>("Offline", false);
    writeStartMetric();
    logParameters();

    const auto ownRole = _offline ? helper::ApplicationType::CustomerAttendedApp : helper::ApplicationType::Unattended;
    _ipcController =
        _factories.ipcController(helper::ToString(ownRole), _params.getValue("InstallationId", ""), _scheduler);
    // Subscribed before the start, so that events raised while the server comes up are not missed.
    _ipcController->subscribe(this);
    // The store is tested first, so without one the server is never started. createComponents()
    // dereferences the store and relies on this check.
    if (_safeStore == nullptr || !_ipcController->start()) {
        _logger->error("unable to start ipc server");
        // The constructor still completes after a failure. _quitting is then set and
        // _sessionController stays null, which is why init() looks at _quitting before it touches
        // any component.
        quitWithReason(common::UnattendedStopReason(StopType::InitFailed));
        return;
    }
    createComponents(std::move(connectionController));
}

UnattendedApplication::~UnattendedApplication() {
    // Tasks still waiting (a quit posted but never run, when init failed)
    // must not run on a half-destroyed application.
    _queue->finish([](bool&, common::ITaskQueue::TaskId) {}, true);
    // In a regular quit quitTask() has unsubscribed already; this covers an application destroyed
    // before that task ran.
    if (_ipcController) {
        _ipcController->unsubscribe(this);
    }
}

// Does nothing without a collector. Parameters that are absent are recorded as empty strings, so
// the record has the same fields in each run.
void UnattendedApplication::writeStartMetric() {
    if (!_metricsCollector) {
        return;
    }
    const platform::SystemInformation system;
    common::metrics::Record record(
        "unattended-starting",
        {{"version", std::string(common::util::kProgramVersion)},
         {"uuid", common::util::toString(common::util::getSystemUUID())},
         {"installationId", _params.getValue("InstallationId", "")},
         {"hostName", _params.getValue("HostName", "")},
         {"osName", common::util::toString(system.GetOSName())},
         {"osVersion", common::util::toString(system.GetOSVersion())},
         {"serviceName", _params.getValue("ServiceName", "")},
         {"language", _params.getValue("Lang", "")},
         {"lastUpdateVersion", _params.getValue("LastUpdateVersion", "")},
         {"appdataFolder", common::util::getUserWritePath().string()}});
    _metricsCollector->addRecord(std::move(record));
}

void UnattendedApplication::logParameters() const {
    // The dump goes in as an argument, not as the format, so a percent sign in a parameter value
    // is printed as it is.
    _logger->info("Parameters:\n%s", maskedParameterDump(_params).c_str());
}

// Called once the IPC server runs and the store is known to exist. The order follows the
// dependencies: the process manager and the user interface controller come before the session
// controller, which receives both, and the applet cache comes before the controller that owns it.
void UnattendedApplication::createComponents(std::unique_ptr<common::IConnectionController> connectionController) {
    _processManager = interprocess::IProcessManager::create(*_ipcController, _params, _scheduler);
    _processManager->start({});
    const bool resumeSession = sessionParamsExist();

    _userInterface = IUserInterfaceController::create(_params, *_safeStore, *_ipcController,
                                                      _scheduler.getTaskQueue("UiLauncher"),
                                                      common::ILogger::create("UiLauncher"));
    std::unique_ptr<common::IDownloader> appletDownloader;
    std::unique_ptr<common::IDownloader> updateDownloader;
    // Downloads need the Qt platform. Without it both downloaders and the endpoint calls stay
    // null, and the components are still created with those null pointers.
    if (_qtPlatform != nullptr) {
        appletDownloader = common::IDownloader::create(*_qtPlatform, _scheduler.getTaskQueue("AppletDownloader"),
                                                       common::ILogger::create("Downloader"));
    }
    auto appletCache = IAppletCache::create(std::move(appletDownloader));
    auto appletController =
        IAppletController::create(_scheduler.getTaskQueue("AppletController"), std::move(appletCache),
                                  _userInterface, _params, common::ILogger::create("AppletController"));
    if (_qtPlatform != nullptr) {
        updateDownloader = common::IDownloader::create(*_qtPlatform, _scheduler.getTaskQueue("UpdateDownloader"),
                                                       common::ILogger::create("Downloader"));
    }
    auto updateController = IUpdateController::create(_scheduler.getTaskQueue("UpdateController"),
                                                      std::move(updateDownloader), _metricsCollector,
                                                      common::ILogger::create("UpdateController"));
    auto systemInformation = std::make_unique<platform::SystemInformation>();
    auto addressInfo = std::make_unique<common::AddressInfo>();

    const std::string baseUrl = _params.getValue("BaseUrl", "");
    if (baseUrl.empty()) {
        _logger->warning("An optional parameter is empty: %s", "BaseUrl");
    }
    // Written back even when empty, so the key is present for whoever reads the parameters later.
    _params.setValue("BaseUrl", baseUrl);
    std::unique_ptr<IBackendEndpointCalls> endpointCalls;
    if (_qtPlatform != nullptr) {
        endpointCalls = std::make_unique<BackendEndpointCalls>(baseUrl, _environment, *_qtPlatform, *_ipcController,
                                                               _userInterface,
                                                               common::ILogger::create("BackendEndpointCalls"));
    }

    _sessionController = _factories.sessionController(SessionControllerParts{
        _scheduler.getTaskQueue("SessionController"), std::move(connectionController), std::move(appletController),
        std::move(updateController), std::move(endpointCalls), std::move(systemInformation), std::move(addressInfo),
        _userInterface, *_ipcController, *_processManager, _params, _metricsCollector,
        common::ILogger::create("SessionController")});
    // The delegate is set before the controller is told of a session, so that a report it makes in
    // response reaches onSessionControllerDone().
    _sessionController->setDelegate(this);
    if (resumeSession) {
        // A session parameter file left by the last run: a remote session was
        // running when the daemon stopped.
        _sessionController->rcSessionStarted();
    }
}

// False means the daemon cannot run: construction failed, or an online daemon has no website
// address. In offline mode no backend session is opened and no address is needed.
bool UnattendedApplication::init() {
    if (_quitting) {
        _logger->info("Init failed, quit has already called.");
        return false;
    }
    if (!_params.getValueAs<bool>("NoUpdate", false)) {
        _sessionController->startUnattendedUpdateChecking();
    }
    // Comes before the offline return, so a leftover session is resumed in both modes. The file is
    // used as the last run left it; the daemon's keys are not copied in again as
    // startRemoteSession() does. The build is only queued here, and buildTask() reports
    // rcSessionStarted() a second time after the constructor's report.
    if (sessionParamsExist()) {
        _sessionParams = std::make_unique<common::JsonFileParams>(sessionParamsPath(), false);
        startRemoteSessionInternal();
    }
    if (_offline) {
        _logger->info("Offline unattended mode, applet starter.");
        return true;
    }
    const std::string websiteUrl = _params.getValue("WebsiteUrl", "");
    if (websiteUrl.empty()) {
        _logger->error("A required parameter is empty: %s", "WebsiteUrl");
        return false;
    }
    _params.setValue("WebsiteUrl", websiteUrl);
    _sessionController->startSession(websiteUrl);
    return true;
}

void UnattendedApplication::onLocalSocketMessage(const std::string& message) {
    // A message that arrives before the components exist, or after quitTask() released them, is
    // dropped.
    if (!_sessionController) {
        return;
    }
    _sessionController->onFatalErrorOccured("EventBlockSenderFailed in UnattendedApplication. Error: " + message +
                                            " InstallationId: " + _params.getValue("InstallationId", ""));
}

void UnattendedApplication::onSessionControllerDone(const common::UnattendedStopReason& reason) { postQuit(reason); }

// Defers the quit to the queue, so that the caller, which may be the session controller or an IPC
// callback, returns before the teardown that stops or destroys it.
void UnattendedApplication::postQuit(const common::UnattendedStopReason& reason) {
    _queue->push([this, reason](bool&, common::ITaskQueue::TaskId) { quitWithReason(reason); }, 0,
                 common::ITaskQueue::TaskPriority::Normal);
}

helper::ApplicationType UnattendedApplication::uiRole() const {
    return _offline ? helper::ApplicationType::CustomerAttendedAppUi : helper::ApplicationType::UnattendedUi;
}

void UnattendedApplication::onIpcClientListening(const std::string&) { startUi(); }

void UnattendedApplication::onIpcClientMessageReceived(const helper::ApplicationType& sender,
                                                       const std::string& payload) {
    ipcMsgReceived(sender, payload);
}

void UnattendedApplication::onIpcClientSynchronousMessageReceived(const helper::ApplicationType& sender,
                                                                  const std::string& payload) {
    ipcMsgReceived(sender, payload);
}

// Handles plain and synchronous messages alike. The handlers capture locals by reference, which
// holds because the dispatcher is local and dispatches before this returns.
void UnattendedApplication::ipcMsgReceived(const helper::ApplicationType& sender, const std::string& payload) {
    const char* senderName = helper::ToString(sender);
    // The agent's role depends on the mode: with _offline set the agent is CustomerAttendedAppUi,
    // so a message from UnattendedUi does not count as the agent's.
    const bool fromAgent = sender == uiRole();
    interprocess::IpcMessageDispatcher<messages::receivers::UnattendedApplication> dispatcher(*_logger);
    dispatcher.on<messages::QuitRequest>([&](const messages::QuitRequest&) {
        // Only the agent and the process checker may end the daemon.
        if (!fromAgent && sender != helper::ApplicationType::ProcessChecker) {
            // The name is null for a role that has none, and a null pointer must not reach the %s.
            _logger->warning("QuitRequest from %s ignored", senderName != nullptr ? senderName : "an unknown role");
            return;
        }
        // Both permitted senders lead to the same stop reason, so a quit asked for by the agent is
        // also logged as coming from the process checker.
        postQuit(common::UnattendedStopReason(StopType::ProcessCheckerInitiatedStop));
    });
    dispatcher.on<messages::AllPermissionsGranted>([&](const messages::AllPermissionsGranted&) {
        if (fromAgent && _sessionController) {
            _sessionController->allPermissionsAreGranted();
        }
    });
    dispatcher.on<messages::RebootByUser>([&](const messages::RebootByUser&) {
        if (fromAgent) {
            // Treated as the end of the logon session: the event goes to the process-wide bus, and
            // nothing is stopped here directly.
            common::events::IEventBus::instance().post(std::make_shared<common::events::LogonSessionChangeEvent>(
                common::events::LogonSessionChangeType::EndSession));
        }
    });
    dispatcher.dispatch(payload);
}

// First half of the end: records the reason, tells the agent and the inner session, then queues
// quitTask(). Runs as a task after postQuit(), or directly from the constructor when start-up
// failed, where the user interface and service application are still null and are skipped.
void UnattendedApplication::quitWithReason(const common::UnattendedStopReason& reason) {
    if (_quitting) {
        // A quit request and the session controller's report may both be
        // queued: the first reason decides what the end does.
        _logger->info("Quit with reason: %s ignored, already quitting with %s", common::toString(reason.type()),
                      common::toString(_stopReason.type()));
        return;
    }
    _logger->info("Quit with reason: %s", common::toString(reason.type()));
    if (_metricsCollector) {
        _metricsCollector->addRecord(common::metrics::Record(
            "unattended-state-stopped",
            {{"version", std::string(common::util::kProgramVersion)},
             {"reason", std::string(common::toString(reason.type()))}}));
    }
    // Set before the session is stopped below: the clean-up this may queue then skips
    // rcSessionEnded(), and builds or restarts already waiting return without creating a session.
    _quitting = true;
    _stopReason = reason;
    if (reason.uninstall()) {
        _uninstallNeeded = true;
        // launchd ends the agent; it is not asked to quit.
        if (_uiLaunchCtl) {
            // A failure of either step is only logged, and the quit goes on.
            if (!_uiLaunchCtl->UnregisterAgent()) {
                _logger->warning("Could not unregister UI agent.");
            }
            if (!_uiLaunchCtl->UnloadAgent(true)) {
                _logger->warning("Could not unload UI agent.");
            }
        }
    } else if (_userInterface) {
        // Sent synchronously, because quitTask() stops the IPC server and a message still waiting
        // by then would not arrive.
        _userInterface->sendSyncIpcMessageToUi(interprocess::IpcMessage::ToString(messages::QuitRequest{true, false}));
    }
    if (reason.cleanup()) {
        _cleanupNeeded = true;
    }
    if (_serviceApplication) {
        const common::AttendedStopReason sessionReason = common::toAttendedStopReason(reason);
        _serviceApplication->stopSession(sessionReason);
        // The session's own quit runs now, before the daemon releases it: it
        // removes its user interface's launch agent and tells the daemon
        // whether the session is over (its clean-up then runs in the finish
        // below) or would go on (the daemon then leaves its file to resume).
        _serviceApplication->quitWithReason(sessionReason);
    }
    // With false the tasks already waiting run first, among them a clean-up the session has just
    // queued, and quitTask() comes last. The destructor passes true to drop them instead.
    _queue->finish([this](bool&, common::ITaskQueue::TaskId) { quitTask(); }, false);
}

// Second half of the end, in a fixed order: what uses IPC is stopped before the server, the inner
// session goes before the metrics are flushed, and the scheduler quits last because the
// components' queues come from it.
void UnattendedApplication::quitTask() {
    _logger->info("Application quitting (%s)", common::toString(_stopReason.type()));
    // Tests for this one reason, not for uninstall() in general, so the store is emptied on an
    // uninstall request alone.
    if (_stopReason.type() == StopType::UninstallRequest && _safeStore != nullptr) {
        _safeStore->clear();
    }
    // Drops only the daemon's share. The session controller's parts hold others, so the object can
    // live until _sessionController is reset below; the IPC controller it uses is stopped by then
    // but not yet destroyed.
    _userInterface.reset();
    if (_processManager) {
        _processManager->stop();
    }
    if (_ipcController) {
        _ipcController->unsubscribe(this);
        _ipcController->stop();
    }
    // _sessionParams is left in place, as the service application holds a reference to it. The
    // file is not touched either: if no clean-up ran before this, the next start finds it and
    // resumes.
    _serviceApplication.reset();
    _logger->info("Over and out.");
    if (_metricsCollector) {
        // Flushed after the service application is gone, since it shares the collector and may add
        // records up to its end.
        _metricsCollector->flush();
    }
    _sessionController.reset();
    if (_qtPlatform != nullptr) {
        _qtPlatform->stopQtPlatform();
    }
    _scheduler.quit();
}

// True when the daemon ended for an update. The first reason wins: if UpdateRequest is handled and
// a QuitRequest follows, quitWithReason() ignores the second and this stays true.
bool UnattendedApplication::getResult() const { return _stopReason.type() == StopType::UpdateRequest; }

// The keys the daemon hands to a session inside it, in this order.
namespace {
constexpr const char* kCopiedSessionKeys[] = {"NoDel",   "InstallationId", "WtsStartingSessionId",
                                              "WtsStartingUsername", "Encrypted", "Salt",
                                              "LogLevel", "Offline",        "Service"};
}  // namespace

// Expects the parameter file to have been written already. True means the build is queued, not
// that the session runs: a failing init() of the service application shows up later, through
// applicationQuit().
bool UnattendedApplication::startRemoteSession() {
    if (_quitting) {
        _logger->warning("The daemon is quitting; no session is started.");
        return false;
    }
    if (!sessionParamsExist()) {
        _logger->error("Session params not found.");
        return false;
    }
    // _sessionParams marks a session from here until cleanupSession(), including the time before
    // buildTask() has created the service application. A second request in that gap is refused by
    // this check.
    if (_sessionParams) {
        _logger->error("SessionParams is not null, there could be an ongoing session");
        return false;
    }
    // Owner-only on every write: the file holds the secure store's content
    // and salt.
    _sessionParams = std::make_unique<common::JsonFileParams>(sessionParamsPath(), false);
    for (const char* key : kCopiedSessionKeys) {
        // A key the daemon lacks stays absent: written empty, "Service" would
        // say that the session runs as a service and "NoDel" would be set.
        if (_params.hasValue(key)) {
            _sessionParams->setValue(key, _params.getValue(key, ""));
        }
    }
    startRemoteSessionInternal();
    return true;
}

void UnattendedApplication::startRemoteSessionInternal() {
    if (_serviceApplication) {
        _logger->warning("service application has already created, maybe other session is running.");
        return;
    }
    // Queued rather than built here, so the caller returns first. The state can change meanwhile,
    // which is why buildTask() checks it again.
    _queue->push([this](bool&, common::ITaskQueue::TaskId) { buildTask(); }, 0,
                 common::ITaskQueue::TaskPriority::Normal);
}

// Shared by the first build and by restarts; needs _sessionParams to be set. On failure it queues
// the clean-up itself, so callers just stop, and the session's file is removed when that task
// runs.
bool UnattendedApplication::buildServiceApplication() {
    _sessionParams->setValueAs<bool>("SessionFromUA", true);
    auto connectionController = _factories.sessionConnection(*_logger, _scheduler, _environment, _qtPlatform);
    auto application =
        _factories.serviceApplication(_arguments, _scheduler, *_sessionParams, _qtPlatform, _environment,
                                      _metricsCollector, _safeStore, std::move(connectionController));
    // Stored before the previous one goes: a restart replaces the object
    // that asked for it only now.
    _serviceApplication = std::move(application);
    // Set before init(), so that a quit or restart the session asks for during init() reaches the
    // daemon.
    _serviceApplication->setDelegate(this);
    if (!_serviceApplication->init()) {
        _logger->error("ServiceApplication init failed.");
        applicationQuit();
        return false;
    }
    return true;
}

// Does nothing if the session was cleaned up, already built or overtaken by a quit while this task
// waited.
void UnattendedApplication::buildTask() {
    if (!_sessionParams || _serviceApplication || _quitting) {
        return;
    }
    const std::string sessionId = _sessionParams->getValue("SessionId", "");
    // The id marks the daemon's log and parameters for as long as the session lasts.
    // cleanupSession() takes both back, and a restart leaves them as they are.
    _logger->setSessionId(sessionId);
    _params.setValue("SessionId", sessionId);
    if (!buildServiceApplication()) {
        return;
    }
    tellAgentSessionRuns(true);
    if (_sessionController) {
        _sessionController->rcSessionStarted();
    }
}

// Accepts a forced takeover and refuses all other reasons. With a session inside the daemon, true
// means that it was asked to stop; its clean-up follows when it reports applicationQuit().
bool UnattendedApplication::stopRemoteSession(const common::UnattendedStopReason& reason) {
    if (reason.type() != StopType::ForcedSessionTakeover) {
        _logger->warning("Not recognised stop reason.");
        return false;
    }
    if (!_serviceApplication) {
        // An applet's session, or none: nothing here to stop, and the request
        // that takes over may start at once.
        _logger->info("No session runs inside the daemon; the forced request starts at once.");
        // Runs at once, not through the queue, so unless the daemon is quitting the session
        // controller gets rcSessionEnded() before this returns.
        cleanupSession();
        return true;
    }
    _serviceApplication->stopSession(common::AttendedStopReason(common::AttendedStopReasonType::ForcedSessionTakeover));
    return true;
}

// Queued because the session calls this itself, and the clean-up destroys the object that is
// calling.
void UnattendedApplication::applicationQuit() {
    _queue->push([this](bool&, common::ITaskQueue::TaskId) { cleanupSession(); }, 0,
                 common::ITaskQueue::TaskPriority::Normal);
}

// Brings the daemon back to having no session, and can run when none exists: the resets do nothing
// on null, and removing a missing file is not an error.
void UnattendedApplication::cleanupSession() {
    _logger->info("Session ended, cleanup session related configs.");
    // The service application goes first, as it holds a reference to the parameters released next.
    _serviceApplication.reset();
    _sessionParams.reset();
    _logger->setSessionId("");
    _params.removeValue("SessionId");
    boost::system::error_code error;
    // The file has to go, or the next start would take the ended session for one to resume.
    boost::filesystem::remove(sessionParamsPath(), error);
    if (error) {
        _logger->fatal("Failed to delete session params, error code: %s", error.message().c_str());
    }
    // A session that ends while the daemon quits starts nothing: neither a
    // waiting request nor an update.
    if (_sessionController && !_quitting) {
        _sessionController->rcSessionEnded();
    }
    tellAgentSessionRuns(false);
}

// Queued for the same reason as the quit: the session asking for the restart is replaced by it.
void UnattendedApplication::applicationRestartNeeded() {
    _queue->push([this](bool&, common::ITaskQueue::TaskId) { restartTask(); }, 0,
                 common::ITaskQueue::TaskPriority::Normal);
}

// Builds a new service application over the same _sessionParams, without a clean-up in between.
// The agent is not told again, since it never heard that the session ended.
void UnattendedApplication::restartTask() {
    _logger->info("Session restart needed.");
    // The session was cleaned up before this task ran, so there is nothing left to restart.
    if (!_sessionParams) {
        return;
    }
    if (_quitting) {
        // No session is built inside a daemon that is going: its file stays,
        // and the next start resumes the session from it.
        _logger->info("The daemon is quitting; the session resumes at its next start.");
        return;
    }
    if (buildServiceApplication() && _sessionController) {
        _sessionController->rcSessionStarted();
    }
}

// Sends without waiting, unlike the quit message. Does nothing once quitTask() has released the
// user interface controller.
void UnattendedApplication::tellAgentSessionRuns(bool running) {
    if (_userInterface) {
        _userInterface->sendIpcMessageToUi(interprocess::IpcMessage::ToString(messages::SessionStateChanged{running}));
    }
}

}  // namespace quillon::unattended
