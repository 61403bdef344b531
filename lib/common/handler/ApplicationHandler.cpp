#include "common/handler/ApplicationHandler.h"

#include "common/application/IApplication.h"
#include "common/connection/IConnectionController.h"
#include "common/credentialstorage/CredentialStorage.h"
#include "common/crash/CrashHandler.h"
#include "common/events/Events.h"
#include "common/events/IEventBus.h"
#include "common/handler/ApplicationFactories.h"
#include "common/handler/JsonSinkDataLink.h"
#include "common/handler/NetworkPollTask.h"
#include "common/handler/RoleServices.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/logging/Logger.h"
#include "common/logging/LoggerBuilder.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/params/CommandLineArgs.h"
#include "common/params/CommandLineParams.h"
#include "common/params/ComputerParams.h"
#include "common/params/ExtendedAttributesParamsReader.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"
#include "common/params/RoleParameterFile.h"
#include "common/process/ProcessMutex.h"
#include "common/safestore/ISafeStore.h"
#include "common/scheduler/TaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/Identifiers.h"
#include "common/util/ProcessUtils.h"
#include "common/util/Utf.h"
#include "macos/Keychain.h"
#include "macos/MainBundle.h"
#include "macos/PrivacyPermissions.h"
#include "macos/Unzip.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace common {

namespace {

constexpr std::int64_t kTickIntervalMs = 10;
constexpr const char* kBundleAttribute = "com.kelvoro.quillon";
constexpr const char* kMandatoryFile = "mandatory.json";

enum LayerPriority : int {
    kMandatoryLayer = 0,
    kComputerLayer = 1,
    kParameterFileLayer = 2,
    kCommandLineLayer = 4,
    kBundleAttributeLayer = 6,
};

// The keys that survive a start without them: given once (on the command
// line, say), they are written into the role's parameter file.
const std::set<std::string>& persistedArguments() {
    static const std::set<std::string> keys{"NoDel",    "InstallationId", "WtsStartingSessionId",
                                            "WtsStartingUsername", "Encrypted", "Salt",
                                            "LogLevel", "Offline",        "ServiceName"};
    return keys;
}

// The first-run snapshot keeps every key of the stack but "regsvc", and none
// whose value is a secret: the snapshot is never rewritten, so a PIN code or
// token in it would outlive its use for good. The salt stays: it is the
// installation's own key material, fixed on this run. The host id is worked
// out afresh on every start and is key material as well.
std::set<std::string> snapshotExcludedKeys() {
    std::set<std::string> excluded{"regsvc"};
    for (const auto& key : Params::secretParameterKeys()) {
        if (key != "Salt") {
            excluded.insert(key);
        }
    }
    return excluded;
}

// The installation's identity: fixed on the first run, texts of a given
// length when generated.
struct IdentityValue {
    const char* key;
    std::size_t generatedLength;
};
constexpr IdentityValue kIdentityValues[] = {{"InstallationId", 10}, {"Salt", 16}};

std::set<std::string> identityKeys() {
    std::set<std::string> keys;
    for (const auto& identity : kIdentityValues) {
        keys.insert(identity.key);
    }
    return keys;
}

// What a registering run hands on to the instance that launchd starts: every
// parameter of its command line but the ones that steer the registration
// itself.
const std::set<std::string>& registrationOnlyKeys() {
    static const std::set<std::string> keys{"regsvc", "registeredprocess", "delsvc"};
    return keys;
}

// The secrets a run may have been handed; an unregistered installation has
// no use for them any more.
const std::set<std::string>& handedOverSecrets() {
    static const std::set<std::string> keys{"PinCode", "DeviceToken", "CompanyToken", "MonitoringToken"};
    return keys;
}

// The path the bundle's extended attribute lies on: the bundle folder, or the
// executable itself when the program runs without a bundle.
std::string attributeHolder() {
    return macos::runsFromApplicationBundle() ? macos::mainBundlePath() : macos::mainBundleExecutablePath();
}

}  // namespace

ApplicationHandler::ApplicationHandler(int argc, char** argv, helper::ApplicationType type)
    : _type(type), _logger(ILogger::create("ApplicationHandler")), _params(std::make_unique<Params>()) {
    _arguments = util::commandLineArguments(argc, argv);
    auto commandLine = std::make_unique<CommandLineParams>(_arguments);
    _commandLine = commandLine.get();
    _params->addLayer(std::make_unique<ComputerParams>(), kComputerLayer);
    _params->addLayer(std::move(commandLine), kCommandLineLayer);
    _params->addLayer(std::make_unique<ExtendedAttributesParamsReader>(kBundleAttribute, attributeHolder()),
                      kBundleAttributeLayer);
    _logger->info("Params: %s", _params->toMaskedString().c_str());

    if (!enterWorkingFolder()) {
        // Nothing may be written before the role stands in its own folder.
        return;
    }

    if (_type == helper::ApplicationType::Attended) {
        _paramsFileName = L"params.json";
        _roleName = _params->hasValue("regsvc") ? "SecondaryService" : "Service";
    } else if (_type == helper::ApplicationType::Unattended) {
        _paramsFileName = L"unattended.json";
        _roleName = "Unattended";
    }
    if (!_paramsFileName.empty()) {
        auto parameterFile = std::make_unique<RoleParameterFile>(
            boost::filesystem::path(util::toString(_paramsFileName)), false, identityKeys());
        _parameterFile = parameterFile.get();
        _params->addLayer(std::move(parameterFile), kParameterFileLayer);
    }
    if (_type == helper::ApplicationType::Unattended) {
        _params->setValue("SessionType", "Unattended");
    }
    _runsAsService = _params->getValueAs<bool>("Service", false);

    const std::string locale = ComputerParams::getCurrentLocale();
    _logger->info("Current locale, retrieved from OS: %s", locale.c_str());
    _params->setValue("Lang", locale);

    _params->persistArguments(persistedArguments());
    persistFirstRunIdentity();
    setHostName();

    if (_type == helper::ApplicationType::Unattended && _params->getValueAs<bool>("Offline", false)) {
        _type = helper::ApplicationType::CustomerAttendedApp;
        _roleName = "CustomerAttendedApp";
    }

    _subscriptions.emplace_back(events::IEventBus::instance().subscribeAndNotify<events::LogonSessionChangeEvent>(
        this, &ApplicationHandler::handleSessionChangeEvent));

    _launchCtl = ILaunchCtl::Create(getUId(type));
}

// Members go in reverse order of declaration: the launchd controller first,
// the task queue (whose destruction finishes it) last.
ApplicationHandler::~ApplicationHandler() = default;

bool ApplicationHandler::enterWorkingFolder() {
    const std::string workFolder = _params->getValue("WorkFolder", "");
    _workingFolder = workFolder.empty() ? util::getApplicationMainPath()
                                        : boost::filesystem::path(util::toString(util::toWideString(workFolder)));
    namespace fs = boost::filesystem;
    boost::system::error_code error;
    if (!workFolder.empty() && fs::status(_workingFolder, error).type() == fs::file_not_found) {
        error.clear();
        if (fs::create_directories(_workingFolder, error)) {
            _logger->info("Created the work folder %s", _workingFolder.string().c_str());
        }
    }
    if (!error) {
        util::setWorkingPath(_workingFolder);
    }
    if (error || !fs::equivalent(fs::current_path(error), _workingFolder, error) || error) {
        _startupError = "the work folder " + _workingFolder.string() + " cannot be used" +
                        (error ? ": " + error.message() : std::string());
        _logger->error("Cannot start: %s", _startupError.c_str());
        return false;
    }
    return true;
}

void ApplicationHandler::persistFirstRunIdentity() {
    auto mandatory = std::make_unique<RoleParameterFile>(kMandatoryFile, true, identityKeys());
    const bool firstRun = mandatory->getKeys().empty();
    if (firstRun) {
        _params->setValue("WorkFolder", _workingFolder.string());
        _params->setValueAs<unsigned int>("ApplicationType", static_cast<unsigned int>(_type));
        ensureInstallationIdentity(true);
        _params->persistAllParametersToFile(kMandatoryFile, snapshotExcludedKeys());
        mandatory = std::make_unique<RoleParameterFile>(kMandatoryFile, true, identityKeys());
    }
    _params->addLayer(std::move(mandatory), kMandatoryLayer);
    if (!firstRun) {
        ensureInstallationIdentity(false);
    }
}

void ApplicationHandler::ensureInstallationIdentity(bool firstRun) {
    for (const auto& identity : kIdentityValues) {
        if (!_params->hasValue(identity.key)) {
            if (!firstRun) {
                _logger->error("The installation's %s is missing or damaged; a new one is made", identity.key);
            }
            _params->setValue(identity.key, util::generateNanoId(identity.generatedLength, util::nanoIdAlphabet));
        } else if (_parameterFile != nullptr && !_parameterFile->hasValue(identity.key)) {
            // The parameter file lost its copy, or held a damaged one: it
            // gets the snapshot's value back.
            _params->persistArguments({identity.key});
        }
    }
}

void ApplicationHandler::setHostName() {
    if (_params->hasValue("HostName")) {
        return;
    }
    char name[1024] = {};
    if (::gethostname(name, sizeof(name) - 1) == 0) {
        _params->setValue("HostName", name);
        return;
    }
    const char* reason = errno != 0 ? std::strerror(errno) : nullptr;
    _logger->warning("Could not get host name. Error message: %s", reason != nullptr ? reason : "Unknown error");
}

void ApplicationHandler::handleSessionChangeEvent(
    const std::shared_ptr<const events::LogonSessionChangeEvent>& event) const {
    _logger->info("handleSessionChangeEvent: %s", events::toString(event->change()));
}

bool ApplicationHandler::isServiceMode() const {
    if (_params->getValueAs<bool>("regsvc", false)) {
        return true;
    }
    return _runsAsService;
}

std::vector<std::wstring> ApplicationHandler::constructLoggerProcessParameters() const {
    std::vector<std::wstring> arguments;
    for (const char* name : {"SessionType", "InstallationId", "DeviceId", "LogLevel"}) {
        arguments.push_back(util::toWideString(CommandLineArgs::getParamString(name)));
        arguments.push_back(util::toWideString(loggerProcessParameter(name)));
    }
    return arguments;
}

std::string ApplicationHandler::loggerProcessParameter(const std::string& name) const {
    // The logger process reads the parameter file its session type names:
    // "params.json", the attended service's, only for exactly "Attended",
    // which the attended service's own parameters need not hold.
    if (name == "SessionType" && _type == helper::ApplicationType::Attended) {
        return helper::ToString(helper::ApplicationType::Attended);
    }
    return _params->getValue(name, "");
}

void ApplicationHandler::handOverToRegisteredInstance() {
    // The registered instance runs with nothing but "RegisteredProcess" on its
    // command line: everything else it reads from its parameter files. The
    // first-run snapshot holds what was given on the first run only, and no
    // secret; the parameter file (private to the user, as every parameter
    // file) takes all of this run's.
    std::set<std::string> keys;
    for (const std::string& key : _commandLine->getKeys()) {
        if (registrationOnlyKeys().count(caseFreeKey(key)) == 0) {
            keys.insert(key);
        }
    }
    _params->persistArguments(keys);
}

void ApplicationHandler::forgetHandedOverSecrets() {
    if (_parameterFile == nullptr) {
        return;
    }
    for (const std::string& key : handedOverSecrets()) {
        _parameterFile->removeValue(key);
    }
}

void ApplicationHandler::setLockName() {
    switch (_type) {
        case helper::ApplicationType::Attended:
            _lockName = _params->getValue("SessionId", "");
            break;
        case helper::ApplicationType::Unattended:
            _lockName = _params->getValue("CompanyId", "") + "Solvane";
            break;
        case helper::ApplicationType::CustomerAttendedApp:
            _lockName = _params->getValue("CompanyId", "") + "Solvane" + "CAA";
            break;
        default:
            break;
    }
}

void ApplicationHandler::applyUnzipByteLimit() const {
    if (!_params->hasValue("UnzipByteLimit")) {
        return;
    }
    const auto limit = _params->getValueAs<std::uint64_t>("UnzipByteLimit", 0);
    if (limit == 0) {
        _logger->warning("UnzipByteLimit is no positive number of bytes; the limit stays %llu",
                         static_cast<unsigned long long>(macos::unzipByteLimit()));
        return;
    }
    macos::setUnzipByteLimit(limit);
}

void ApplicationHandler::initRuntime() {
    _logger->info("Initializing runtime");
    if (!handler::initInHouseRuntime()) {
        _logger->error("ZQXInit failed!");
    }
    _logger->info("Initializing runtime logger");
    if (!handler::initInHouseRuntimeLogger(_logger->getLevel())) {
        _logger->error("Log wrapper init failed!");
    }
}

void ApplicationHandler::initCrashHandler() {
    const std::string fileName = util::toString(_paramsFileName);
    const std::map<std::string, std::string> files{
        {fileName, (boost::filesystem::path(util::getWorkingPath()) / fileName).string()}};
    setupCrashHandler(*_params, _roleName, files);
}

// Declared in the order of release reversed: what the application used goes
// before what it was built on.
struct ApplicationHandler::RoleRuntime {
    std::shared_ptr<extension::EventLoopEnvironment> environment;
    std::unique_ptr<credentialstorage::CredentialStorage> credentials;
    std::shared_ptr<QtCorePlatform> platform;
    std::shared_ptr<metrics::IMetricsCollector> metricsCollector;
    std::unique_ptr<LoggerBuilder> loggerBuilder;
    std::unique_ptr<ProcessMutex> processMutex;
    std::unique_ptr<ISafeStore> safeStore;
    std::shared_ptr<TaskScheduler> scheduler;
    std::string programPath;
};

int ApplicationHandler::startApplication() {
    RoleRuntime runtime;
    int exitCode = 1;
    if (_startupError.empty()) {
        startServices(runtime);
        setUpLogging(runtime);
        exitCode = runRole(runtime);
    } else {
        std::fprintf(stderr, "Cannot start: %s.\n", _startupError.c_str());
    }
    // Every path ends here. Returns once the last records have left for the
    // logger process, which is sent away next.
    Logger::stop();
    stopLoggerProcess();
    // The handler's own queue stays until the handler goes; the rest goes
    // with the runtime.
    return exitCode;
}

void ApplicationHandler::startServices(RoleRuntime& runtime) {
    runtime.scheduler = TaskScheduler::create(kTickIntervalMs, ILogger::create("TaskScheduler"));
    _taskQueue = runtime.scheduler->getTaskQueue("ApplicationHandler");
    runtime.environment = handler::createNetworkEnvironment();
    runtime.credentials = std::make_unique<credentialstorage::CredentialStorage>(macos::IKeychain::create());
    runtime.programPath = _arguments.empty() ? std::string() : _arguments.front();
    runtime.platform = handler::createQtCorePlatform(runtime.scheduler, *runtime.credentials, runtime.programPath,
                                                     _params->getValue("Lang", ""));
}

void ApplicationHandler::setUpLogging(RoleRuntime& runtime) {
    runtime.loggerBuilder = std::make_unique<LoggerBuilder>(_roleName, *_params);
    std::wstring suffix;
    if (_params->hasValue("Service")) {
        _params->persistArguments({"Service"});
        suffix = L"srv";
    }
    LoggerBuilder::addFileSink(runtime.programPath, suffix);
    if (_type == helper::ApplicationType::Unattended || _type == helper::ApplicationType::CustomerAttendedApp) {
        // The agent's records arrive on the installation's "jsonsink" link;
        // the agent has no other way to the logger process, offline too.
        runtime.loggerBuilder->addJsonSink(runtime.scheduler, handler::createJsonSinkLink);
    }
    const LocalSocketEngineFactory localSocketEngines = handler::localSocketEngines(runtime.platform.get());
    runtime.loggerBuilder->addLoggerProcessSink(localSocketEngines);
    runtime.metricsCollector = runtime.loggerBuilder->createLocalSocketMetricsCollector(localSocketEngines);
    handler::setMetricsCollector(runtime.platform.get(), runtime.metricsCollector);
}

int ApplicationHandler::runRole(RoleRuntime& runtime) {
    // The permission stand-in reads what the user granted from the role's
    // data folder.
    macos::setPermissionStateFolder(util::getUserWritePath().string());
    applyUnzipByteLimit();

    _logger->info("application installation id: '%s'", _params->getValue("InstallationId", "").c_str());
    setLockName();
    // "delsvc" on the command line always unregisters, also in an
    // installation whose parameter file says that it runs registered.
    if (!_params->getValueAs<bool>("RegisteredProcess", false) || _commandLine->hasValue("delsvc")) {
        return registerOrUnregister();
    }
    return runRegisteredInstance(runtime);
}

int ApplicationHandler::registerOrUnregister() {
    if (_params->hasValue("delsvc")) {
        unregisterApplication();
        return 0;
    }
    // Asked before the registration, which forgets it.
    const bool relaunchedForServiceMode = _commandLine->hasValue("regsvc");
    handOverToRegisteredInstance();
    const int exitCode = registerApplicationAndUnloadPrevious();
    if (relaunchedForServiceMode) {
        // The service that relaunched this run for service mode reads the
        // outcome from the output.
        std::printf("<exitcode>%d</exitcode>\n", exitCode);
        std::fflush(stdout);
    }
    return exitCode;
}

int ApplicationHandler::runRegisteredInstance(RoleRuntime& runtime) {
    runtime.processMutex = std::make_unique<ProcessMutex>(
        _lockName, _params->getValueAs<bool>("Service", false) ? ProcessMutex::ServiceMode : ProcessMutex::UserMode);
    if (runtime.processMutex->createMutex() == ProcessMutex::kHeldByAnother) {
        return 1;
    }
    startLoggerProcess(runtime.platform.get());
    initRuntime();
    initCrashHandler();
    if (unregisterDaemonIfInactive() == RegistrationResult::DaemonIsInactive) {
        return 0;
    }
    runtime.safeStore = application::createSafeStore(*_params);
    std::unique_ptr<IConnectionController> connectionController = application::createConnectionController(
        *_logger, *runtime.scheduler, runtime.environment, runtime.platform.get(), _type);
    std::shared_ptr<extension::EventLoopEnvironment> environment = runtime.environment;
    _taskQueue->push(handler::NetworkPollTask([environment] { handler::pollNetworkEventLoop(environment.get()); },
                                              ISteadyClock::system(), _logger),
                     0, ITaskQueue::TaskPriority::Normal);
    _params->setValueAs<bool>("RegisteredProcess", true);

    std::unique_ptr<IApplication> application;
    if (IApplication::extendedCreateDelegate) {
        application =
            IApplication::create(_arguments, *runtime.scheduler, *_params, runtime.platform.get(), runtime.environment,
                                 runtime.metricsCollector, runtime.safeStore.get(), std::move(connectionController));
    } else {
        // A role built without its application cannot run; it ends as one
        // whose application failed to start.
        _logger->error("No application is available for the role %s", _roleName.c_str());
    }
    runtime.loggerBuilder->setErrorHandlerForLocalSocketEngine(application.get());
    const int exitCode = runApplication(application.get(), runtime);
    runtime.loggerBuilder->setErrorHandlerForLocalSocketEngine(nullptr);
    application.reset();
    handler::cleanupInHouseRuntime();
    _logger->info("Stop Logger");
    return exitCode;
}

int ApplicationHandler::runApplication(IApplication* application, RoleRuntime& runtime) {
    if (application == nullptr || !application->init()) {
        return 1;
    }
    const int loopExitCode = runtime.scheduler->run(_arguments);
    const int exitCode = loopExitCode != 0 ? loopExitCode : application->getReturnCode();
    if (application->uninstallNeeded()) {
        _logger->info("Uninstall");
        unregisterApplication();
    } else {
        _logger->info("No need to uninstall");
    }
    if (application->cleanupNeeded()) {
        _logger->info("Cleanup files");
        cleanUpApplicationFiles();
    } else {
        _logger->info("No need to cleanup");
    }
    return exitCode;
}

void ApplicationHandler::stopLoggerProcess() {
    // The logger process ends with the role on every path that started it,
    // also when an inactive daemon leaves early; its controller lives on the
    // platform's thread and goes before the platform.
    if (_loggerProcess) {
        handler::terminateProcess(_loggerProcess.get());
        _loggerProcess.reset();
    }
    if (_loggerPlace) {
        _loggerPlace->removeHandOver();
        _loggerPlace.reset();
    }
}

}  // namespace common
