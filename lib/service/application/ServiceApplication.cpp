/*
 * Builds the attended service in the constructor and brings its session up in init(). The
 * components are made in order of dependency: the parameters and IPC first, then remote control
 * and the session controller, then the controllers that work on that session. init() starts IPC
 * and either starts a session whose address and id are already in the parameters, or asks the
 * backend for one by PIN code and starts it from the answer. Both ways end in the session
 * controller's startSession. The user interface follows separately, once IPC reports that it is
 * listening.
 */
#include "service/application/ServiceApplication.h"

#include "service/SessionParams.h"
#include "service/diagnostics/IDiagnostics.h"
#include "service/filemanager/FileManager.h"
#include "service/initializer/ISessionInitializer.h"
#include "service/installer/UnattendedInstaller.h"
#include "service/login/ILoginController.h"
#include "service/rcrelay/RcController.h"
#include "service/reboot/IRebootController.h"
#include "service/session/ISessionController.h"
#include "service/systeminfo/ISystemInfo.h"
#include "service/uirelay/UiController.h"

#include "common/connection/IConnectionController.h"
#include "common/handler/QueryHttpExchanges.h"
#include "common/helper/ApplicationType.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/localization/MessageMap.h"
#include "common/logging/ILogger.h"
#include "common/logupload/DirectFoundationLogSender.h"
#include "common/logupload/JsonTokenRequester.h"
#include "common/params/ComputerParams.h"
#include "common/params/IParams.h"
#include "common/params/RebootParams.h"
#include "common/platform/AddressInfo.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/Utf.h"
#include "interprocess/process/IProcessManager.h"
#include "backendconnection/IDownloader.h"
#include "network/environment/EventLoopEnvironment.h"
#include "network/factory/FactoryHttpPoster.h"
#include "qtplatform/QtCorePlatform.h"
#include "rc/RCApplication.h"

namespace quillon::service {

namespace {

// Before the remote-control component reports a display: the customer's
// screen, no monitor chosen, no rectangle.
interprocess::ipcmessages::DisplayChanged initialDisplayState() {
    interprocess::ipcmessages::DisplayChanged state;
    state.state = interprocess::ipcmessages::ScreenShare::State::CustomerStarted;
    state.monitorId = 0xFFFFFFFF;
    return state;
}

}  // namespace

// The body hands references to earlier components to later ones. The members are declared in the
// class in a matching order, so that each user is destroyed before what it refers to; a new
// component needs its place in both.
ServiceApplication::ServiceApplication(const Arguments& arguments, common::ITaskScheduler& taskScheduler,
                                       common::IParams& params, QtCorePlatform* qtPlatform,
                                       std::shared_ptr<extension::EventLoopEnvironment> environment,
                                       std::shared_ptr<common::metrics::IMetricsCollector> metricsCollector,
                                       common::ISafeStore* safeStore,
                                       std::unique_ptr<common::IConnectionController> connectionController,
                                       Options options)
    : IServiceApplication(arguments, params),
      _workingPath(common::util::getWorkingPath()),
      _taskScheduler(taskScheduler),
      _logger(common::ILogger::create("ServiceApp")),
      _metricsCollector(std::move(metricsCollector)),
      _taskQueue(taskScheduler.getTaskQueue("ServiceApplication")),
      _environment(std::move(environment)),
      _qtPlatform(qtPlatform),
      _lastDisplayChanged(initialDisplayState()),
      _options(std::move(options)) {
    // From here on the members have to be used in place of the parameters environment,
    // metricsCollector and options, which have been moved from.
    initLogging();
    initQtPlatform();
    initLocalization();
    // Empty when the parameter is missing; the IPC controller is created with it all the same.
    const std::string installationId = _params.getValue("InstallationId", "");

    _sessionParams = std::make_unique<SessionParams>(_params);
    // A PIN code given on the command line goes into the parameter file with
    // the rest of the session's state.
    if (const std::string pinCode = _sessionParams->GetPinCode(); !pinCode.empty()) {
        _sessionParams->SetPinCode(pinCode);
    }

    _ipcController = interprocess::IIpcController::create(helper::ToString(helper::ApplicationType::Attended),
                                                          installationId, _taskScheduler,
                                                          common::ILogger::create("IpcController"));
    // The attended service supervises no process of its own.
    _processManager = interprocess::IProcessManager::create(*_ipcController, _params, _taskScheduler);
    _processManager->start({});

    // Product and company id are read once, here; a later change of the parameters does not reach
    // the installer.
    auto installer = std::make_unique<UnattendedInstaller>(
        common::IDownloader::create(*_qtPlatform, _taskScheduler.getTaskQueue("UnattendedDownloader"),
                                    common::ILogger::create("Downloader")),
        _sessionParams->GetProduct(), _sessionParams->GetCompanyId());
    _fileManager = std::make_unique<FileManager>(*_qtPlatform, _sessionParams->GetFileTransferUrl(),
                                                 common::ILogger::create("FileManager"));
    // Remote control gets a plain reference to this object as its message handler, so it must not
    // call it after the service is gone. The session controller and the RcController below receive
    // weak pointers, which do not prolong the component's life.
    auto& messageHandler = static_cast<common::IApplicationMessageHandler&>(*this);
    _rcApplication = _options.makeRcApplication
                         ? _options.makeRcApplication(messageHandler)
                         : std::make_shared<rc::RCApplication>(_arguments, _taskScheduler, _params, messageHandler,
                                                               _metricsCollector);

    // The connection controller and the installer are moved only when the standard controller is
    // made.
    _sessionController =
        _options.makeSessionController
            ? _options.makeSessionController()
            : ISessionController::create(_taskScheduler, std::move(connectionController), std::move(installer),
                                         std::make_unique<common::AddressInfo>(), *_fileManager, *_sessionParams,
                                         *_ipcController,
                                         std::weak_ptr<common::IApplicationMessageHandler>(_rcApplication),
                                         _metricsCollector, common::ILogger::create("SessionController"),
                                         _options.clock);
    // The delegate role brings onPermissionsGranted, the subscription brings the session's events
    // such as its acceptance and its end. Both are in place before init() can start a session, so
    // none of these is missed.
    _sessionController->setDelegate(this);
    _sessionController->subscribe(this);

    _httpExchanges = std::make_unique<common::handler::QueryHttpExchanges>(*_qtPlatform);
    // The environment may be null; the poster is then made with a null network factory.
    _directFoundationLogSender = std::make_unique<common::DirectFoundationLogSender>(
        std::make_unique<network::FactoryHttpPoster>(_environment ? _environment->GetNetworkFactory() : nullptr),
        _params, _taskScheduler.getTaskQueue("DirectFoundationLogSender"),
        std::make_unique<common::JsonTokenRequester>(*_httpExchanges, _params,
                                                     common::ILogger::create("JsonTokenRequester")));

    // This controller and those made after it keep to the session controller by reference, and are
    // declared after it in the class so that they go first.
    _uiController = std::make_unique<UiController>(*_ipcController, *_sessionController, _metricsCollector,
                                                   common::ILogger::create("UiController"));
    _uiController->setDelegate(this);
    _rcController = std::make_unique<RcController>(
        _params, *_sessionController, _taskScheduler, std::weak_ptr<common::IApplicationMessageHandler>(_rcApplication),
        _metricsCollector, common::ILogger::create("RcController"));
    _rebootController =
        IRebootController::create(*_sessionController, *_ipcController, *_uiController,
                                  std::make_unique<common::RebootParams>(_params), common::ILogger::create("RebootController"));
    _systemInfo = ISystemInfo::Create(*_sessionController, _taskScheduler.getTaskQueue("SystemInfo"));
    _loginController = ILoginController::create(*_sessionController, safeStore, _params,
                                                static_cast<common::IApplicationMessageHandler&>(*this),
                                                _taskScheduler.getTaskQueue("LoginController"));
    _diagnostics =
        IDiagnostics::create(*_sessionController, _params, *_ipcController, _rcApplication, *_fileManager);
}

// "Lang" has precedence over the computer's locale. An empty value counts like a missing one.
void ServiceApplication::initLocalization() {
    std::string language = _params.getValue("Lang", "");
    if (language.empty()) {
        language = common::ComputerParams::getCurrentLocale();
    }
    _logger->info("Messagemap is localized with language: %s", language.c_str());
    _messageMap = std::make_unique<common::MessageMap>();
    _messageMap->loadMessageArray(0);
    _messageMap->setLanguageByCode(common::util::toWideString(language).c_str());
}

bool ServiceApplication::init() {
    if (_quitting) {
        return false;
    }
    // A failed IPC start is logged but does not fail init(): the session is still started or
    // requested.
    if (!_ipcController->start()) {
        _logger->error("unable to start ipc server");
    }
    _ipcController->subscribe(this);

    // A restart of the service with the same parameter file finds its
    // session named already.
    if (!_sessionParams->GetWebsocketUrl().empty() && !_sessionParams->GetSessionId().empty()) {
        // Both values have to be present. With an address but no id, the session is requested anew
        // by PIN code, which initSession keeps in the parameters for just that case.
        startSession();
    } else if (!initSession()) {
        // Reached only if the request could not be sent. A refusal by the backend comes later, to
        // the callback in initSession, which then stops the session.
        _logger->fatal("Init session failed.");
        return false;
    }
    // Presence alone counts: whatever non-empty value "NoDel" holds, it is written back as true.
    if (_params.hasValue("NoDel")) {
        _params.setValueAs<bool>("NoDel", true);
    }
    return true;
}

// How long the initialisation waits for the user's answer to a proxy that
// wants credentials: "ProxyCredentialsTimeoutInMs", else
// "ProxyCredentialsTimeoutInM" (minutes).
std::chrono::milliseconds ServiceApplication::proxyAnswerLimit() const {
    // Milliseconds win if both parameters are present: with 1500 here and 2 minutes in the other,
    // the wait is 1.5 seconds.
    if (_params.hasValue("ProxyCredentialsTimeoutInMs")) {
        return std::chrono::milliseconds(_params.getValueAs<std::uint64_t>("ProxyCredentialsTimeoutInMs", 0));
    }
    // Minutes convert to milliseconds without loss, so the default of 5 gives 300000 ms.
    return std::chrono::minutes(
        _params.getValueAs<std::uint64_t>("ProxyCredentialsTimeoutInM", kDefaultProxyAnswerLimit.count()));
}

// Returns whether the request went out, not whether there is a session; that is known only in the
// callback. The initialiser is kept in a member because its answer arrives after this method has
// returned.
bool ServiceApplication::initSession() {
    _sessionInitializer =
        _options.makeSessionInitializer
            ? _options.makeSessionInitializer()
            : ISessionInitializer::create(_environment, *_qtPlatform, *_ipcController,
                                          _taskScheduler.getTaskQueue("SessionInitializer"), proxyAnswerLimit(),
                                          common::ILogger::create("SessionInitializer"));
    _sessionInitPending = _sessionInitializer->requestSessionInit(
        _sessionParams->GetSessionRequestUrl(), _sessionParams->GetPinCode(),
        [this](const network::HTTPStatusCode& status, const std::string& websocketUrl, const std::string& sessionId) {
            // Cleared before the status is looked at, so that on success and failure alike a later
            // question for proxy credentials is asked for the session and no longer for its
            // initialisation.
            _sessionInitPending = false;
            // Only 201, the HTTP status for "Created", means a new session. Even a 200 is treated
            // as a failed initialisation and ends the session with InitFailed.
            if (status != 201) {
                stopSession(common::AttendedStopReason(common::AttendedStopReasonType::InitFailed));
                return;
            }
            // Stored before startSession below, because the session controller works from these
            // same parameters. They also let init() skip the request after a restart.
            _sessionParams->SetWebsocketUrl(websocketUrl);
            _sessionParams->SetSessionId(sessionId);
            // Once the session has an id, it is found from here on by its id
            // and address, also after a restart: the PIN code has served its
            // purpose and must not stay in the parameter file. Without an id
            // a restart has nothing but the PIN code to find its session by.
            if (!sessionId.empty()) {
                _params.removeValue("PinCode");
            } else {
                _logger->warning("the backend named no session id: the PIN code is kept");
            }
            _sessionController->startSession();
        });
    return _sessionInitPending;
}

// Used by init() for a session that is already named, and open to callers of the interface. It
// requests nothing, so address and id should be in the parameters by then.
void ServiceApplication::startSession() {
    if (_sessionController) {
        _sessionController->startSession();
    }
}

// The address is not needed here: startUi passes no arguments to the agent.
void ServiceApplication::onIpcClientListening(const std::string& /*address*/) { startUi(); }

}  // namespace quillon::service
