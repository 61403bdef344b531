#include "common/uihandler/UiRoleMain.h"

#include "common/application/IApplication.h"
#include "common/credentialstorage/CredentialStorage.h"
#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/logging/LoggerBuilder.h"
#include "common/params/CommandLineParams.h"
#include "common/params/ComputerParams.h"
#include "common/params/Params.h"
#include "common/params/RoleParameterFile.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/TaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/MachineSettings.h"
#include "common/util/ProcessUtils.h"
#include "common/util/Utf.h"
#include "interprocess/JsonSinkClient.h"
#include "interprocess/datalink/IDataLink.h"
#include "macos/ControlSocket.h"
#include "macos/Keychain.h"
#include "macos/PrivacyPermissions.h"
#include "macos/appkit/Application.h"
#include "qtplatform/LocalSocketMessageEngine.h"
#include "qtplatform/QtCorePlatform.h"

#include <boost/filesystem/path.hpp>

#include <csignal>
#include <memory>

namespace common::uihandler {

namespace {

constexpr std::int64_t kTickIntervalMs = 10;
// How often the run loop looks whether launchd asked the process to end.
constexpr std::int64_t kTerminationCheckMs = 50;
constexpr const char* kMandatoryFile = "mandatory.json";

enum LayerPriority : int {
    kParameterFileLayer = 1,
    kCommandLineLayer = 2,
    kMandatoryLayer = 99,
};

// Set by SIGTERM; the run loop acts on it.
volatile std::sig_atomic_t terminationAsked = 0;

void askTermination(int) { terminationAsked = 1; }

void setUpSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = askTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

// launchd's SIGTERM (an unload, the user interface's own removal of its
// agent) ends the application as its own quit does: its queued work, its
// last log lines, then the run loop. Not in the handler, which may only set
// the flag.
std::unique_ptr<ITaskQueue> watchTermination(ITaskScheduler& scheduler, IApplication& application) {
    auto queue = scheduler.getTaskQueue("TerminationWatch");
    queue->push(
        [&application](bool& reschedule, ITaskQueue::TaskId) {
            if (terminationAsked == 0) {
                reschedule = true;
                return;
            }
            ILogger::create("UiRoleMain")->info("SIGTERM: the user interface ends");
            application.quit();
        },
        kTerminationCheckMs);
    return queue;
}

// Only the command line can name the working folder: the file layers are
// read from it.
void enterWorkingFolder(const IParams& params, const UiRoleSettings& settings) {
    const std::string workFolder = params.getValue("WorkFolder", "");
    if (!workFolder.empty()) {
        util::setWorkingPath(boost::filesystem::path(util::toWideString(workFolder)));
    } else if (settings.defaultWorkingFolder == UiRoleSettings::Folder::UserWriteFolder) {
        util::setWorkingPath(util::getUserWritePath());
    } else {
        util::setWorkingPath(util::getApplicationMainPath());
    }
}

std::unique_ptr<IParams> parameterFile(const boost::filesystem::path& path) {
    // The identity is a text; a damaged one must not hide another layer's.
    return std::make_unique<RoleParameterFile>(path, true, std::set<std::string>{"InstallationId"});
}

void addLogRoute(const UiRoleSettings& settings, LoggerBuilder& builder,
                 QtCorePlatform* platform) {
    if (settings.logRoute == UiRoleSettings::LogRoute::LoggerProcess) {
        builder.addLoggerProcessSink(LocalSocketMessageEngine::factoryOver(platform));
        return;
    }
    builder.addJsonSinkClient(settings.applicationName, [](const std::string& installationId, const std::string& name) {
        return std::make_shared<interprocess::JsonSinkClient>(interprocess::IDataLink::create(installationId, name));
    });
}

}  // namespace

int runUiRole(int argc, char** argv, const UiRoleSettings& settings, IUiRole& role) {
    setUpSignals();
    // The machine the stand-ins emulate must be in place before the first
    // fact is read.
    if (!util::applyMachineSettings()) {
        return 1;
    }
    const std::vector<std::string> arguments = util::commandLineArguments(argc, argv);
    const std::string programPath = arguments.empty() ? std::string() : arguments.front();

    auto params = std::make_unique<Params>();
    params->addLayer(std::make_unique<CommandLineParams>(arguments), kCommandLineLayer);
    enterWorkingFolder(*params, settings);
    params->addLayer(parameterFile(settings.parameterFileInMainFolder
                                       ? util::getApplicationMainPath() / settings.parameterFile
                                       : boost::filesystem::path(settings.parameterFile)),
                     kParameterFileLayer);
    params->addLayer(parameterFile(kMandatoryFile), kMandatoryLayer);

    std::shared_ptr<TaskScheduler> scheduler = TaskScheduler::create(kTickIntervalMs, ILogger::create("TaskScheduler"));
    auto credentials = std::make_unique<credentialstorage::CredentialStorage>(macos::IKeychain::create());
    const std::string locale = ComputerParams::getCurrentLocale();
    std::unique_ptr<QtCorePlatform> platform = createQtCorePlatform(scheduler, *credentials, programPath, locale);

    auto loggerBuilder = std::make_unique<LoggerBuilder>(settings.applicationName, *params);
    LoggerBuilder::addFileSink(programPath, L"");
    addLogRoute(settings, *loggerBuilder, platform.get());

    // The permission stand-in reads what the user granted from "appdata".
    const std::string appdata = util::getUserWritePath().string();
    macos::setPermissionStateFolder(appdata);

    role.makeWindowLayer(UiRoleServices{arguments, *params, *scheduler, locale});
    std::unique_ptr<IApplication> application;
    if (IApplication::createDelegate) {
        application = IApplication::createDelegate(arguments, *scheduler, *params, nullptr);
    }
    int exitCode = 1;
    std::unique_ptr<macos::IControlSocket> controlSocket;
    std::unique_ptr<ITaskQueue> terminationWatch;
    if (application && application->init()) {
        // Only once the application holds the installation's lock: a second
        // process must leave the first one's socket alone.
        controlSocket = macos::IControlSocket::open(appdata, settings.controlSocketName);
        terminationWatch = watchTermination(*scheduler, *application);
        macos::Application::shared().finishLaunching();
        exitCode = scheduler->run(arguments);
    }

    // What the application used goes before what it was built on.
    terminationWatch.reset();
    application.reset();
    role.releaseWindowLayer();
    controlSocket.reset();
    // Returns once the last records have left; the logger process's engine
    // lives on the platform's thread.
    Logger::stop();
    loggerBuilder.reset();
    platform.reset();
    credentials.reset();
    scheduler.reset();
    params.reset();
    return exitCode;
}

}  // namespace common::uihandler
