// The service roles' registration with launchd and its reverse, the restart
// with administrator rights, the removal of another installation's daemon
// job, the logger process and the removal of the installation's files.
#include "common/handler/ApplicationHandler.h"

#include "common/handler/InstallationRemoval.h"
#include "common/handler/RoleServices.h"
#include "common/helper/HelperClient.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/params/CommandLineArgs.h"
#include "common/params/Params.h"
#include "common/process/ProcessMutex.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/Privileges.h"
#include "common/util/Utf.h"
#include "interprocess/datalink/InstallationQueues.h"
#include "macos/MainBundle.h"
#include "macos/StandInSettings.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

namespace common {

using Result = ApplicationHandler::RegistrationResult;

// Success and AlreadyRunning fall to the default and give an empty text. registerApplication
// returns on both before it logs an error, so its message has a name to show.
const char* toString(ApplicationHandler::RegistrationResult result) {
    switch (result) {
        case Result::UACDeclined: return "UACDeclined";
        case Result::ElevationDeclined: return "ElevationDeclined";
        case Result::RestartWithPrivileges: return "RestartWithPrivileges";
        case Result::DaemonIsInactive: return "DaemonIsInactive";
        case Result::UnknownErrorOccurred: return "UnknownErrorOccurred";
        default: return "";
    }
}

// The two roles named here register without unloading first, so an agent or daemon of theirs that
// is already loaded is left alone. For the other roles the old one is unloaded before the new one
// is registered, and a failure to unload does not stop the registration.
int ApplicationHandler::registerApplicationAndUnloadPrevious() {
    if (_type != helper::ApplicationType::Unattended && _type != helper::ApplicationType::CustomerAttendedApp) {
        unloadApplication();
    }
    return registerApplication();
}

// Tries the daemon first when in service mode and falls back to the user's agent when that fails.
// The returned number is the RegistrationResult itself, for example 3 when an elevated copy was
// started to do the work.
int ApplicationHandler::registerApplication() {
    _logger->info("Register application.");
    if (!isServiceMode()) {
        _logger->info("Start applet in user mode");
        return static_cast<int>(registerProcess());
    }
    // This is the option executeDaemonWithPrivilegesToRegisterItself starts the elevated copy
    // with; it is taken out of the parameters before the registration it asks for.
    _params->removeValue("regsvc");
    const Result result = registerService();
    // With RestartWithPrivileges the elevated copy carries on, so this run must not fall back to
    // an agent as well. UserMode marks an agent's registration and goes when the daemon is chosen.
    if (result == Result::Success || result == Result::RestartWithPrivileges) {
        _params->removeValue("UserMode");
        return static_cast<int>(result);
    }
    if (result == Result::AlreadyRunning) {
        _logger->info("Process is already running, no need to start a new one.");
        return static_cast<int>(result);
    }
    _logger->error("Couldn't register service, error: %s", toString(result));
    // registerProcess sets UserMode, so the fallback is taken only while it is not set. If the
    // user declines the elevation, the first attempt returns the agent's result (0 or 6); with
    // UserMode already set, the result is the service's own, 2.
    if (!_params->getValueAs<bool>("UserMode", false)) {
        _logger->info("Start applet in user mode");
        return static_cast<int>(registerProcess());
    }
    return static_cast<int>(result);
}

void ApplicationHandler::unregisterApplication() {
    _logger->info("Unregister application.");
    if (_runsAsService) {
        unregisterService();
    }
    // The type only names the process in the log; the agent is unregistered whichever type is
    // passed.
    unregisterProcess(helper::ApplicationType::ProcessChecker);
    forgetHandedOverSecrets();
}

void ApplicationHandler::unloadApplication() {
    _logger->info("Unload application.");
    if (_runsAsService) {
        unloadService();
    }
    unloadProcess();
}

// Goes from the cheapest answer to the most costly: a daemon already registered, a running
// instance, missing rights, and only then a new registration. Nothing is written to launchd's
// folder before the first three are ruled out.
Result ApplicationHandler::registerService() {
    _logger->info("Register service.");
    // No new daemon is loaded here. This process takes on the service's parameters itself, and
    // _runsAsService makes a later unregisterApplication remove the daemon too.
    if (_launchCtl->isDaemonRegistered()) {
        _logger->info("Daemon has already registered.");
        _params->setValueAs<bool>("RegisteredProcess", true);
        _params->setValueAs<bool>("Service", true);
        _runsAsService = true;
        return Result::Success;
    }
    // The mutex object is a temporary that lives only for this test; it is not kept for the rest
    // of the registration.
    if (ProcessMutex(_lockName, ProcessMutex::ServiceMode).openMutex() == ProcessMutex::kHeldByAnother) {
        _logger->info("Process is already running, no need to start a new one.");
        return Result::AlreadyRunning;
    }
    // The daemon is started with these options. RegisteredProcess is what makes it run the role:
    // without it the daemon would try to register itself again and return.
    const std::vector<std::string> arguments{CommandLineArgs::getParamString("Service"),
                                             CommandLineArgs::getParamString("RegisteredProcess")};
    if (!_launchCtl->canWriteLaunchDaemonsFolder()) {
        if (::geteuid() == 0) {
            // Administrator rights would change nothing, and the restarted
            // copy would restart itself again, without end.
            _logger->error("Cannot write LaunchDaemons folder with administrator rights");
            return Result::UnknownErrorOccurred;
        }
        _logger->info("Cannot write LaunchDaemons folder, restart with privileges");
        return executeDaemonWithPrivilegesToRegisterItself();
    }
    if (!_launchCtl->RegisterDaemon(util::getExecutablePathAndFilename(), _workingFolder, arguments)) {
        _logger->error("unable to register daemon");
        return Result::UnknownErrorOccurred;
    }
    // When the effective user is root, setuid(0) makes the real and saved user ids root as well,
    // so the daemon is loaded fully as root. A failure is only logged and the load is still tried.
    if (::setuid(0) != 0) {
        _logger->warning("unable to set uid to 0");
    }
    // A daemon that does not load must not stay registered: the next registerService would find it
    // at its first check and report success. The agent's registration is taken back with it.
    if (!_launchCtl->LoadDaemon()) {
        _logger->error("unable to start daemon");
        _launchCtl->UnregisterDaemon();
        _launchCtl->UnregisterAgent();
        return Result::UnknownErrorOccurred;
    }
    return Result::Success;
}

// Starts a second copy of this executable with administrator rights and does not wait for its
// outcome. RestartWithPrivileges therefore says that the copy was started, not that the daemon is
// registered.
Result ApplicationHandler::executeDaemonWithPrivilegesToRegisterItself() {
    const std::string executable = util::getExecutablePathAndFilename().string();
    std::string option = "-regsvc";
    // The argument list must end with a null pointer and takes writable strings, hence the local
    // std::string. The program's own path is passed separately, not as the first entry.
    char* const arguments[] = {option.data(), nullptr};
    const macos::OSStatus status =
        util::executeWithPrivileges(nullptr, nullptr, executable.c_str(), arguments, nullptr);
    if (status == macos::authorization::kSuccess) {
        _logger->info("Elevated daemon registering process succesfully started");
        return Result::RestartWithPrivileges;
    }
    // Statuses other than these two have no text and are told apart by the logged number. The
    // caller gets ElevationDeclined for them as well.
    const char* reason = status == macos::authorization::kDenied     ? "The authorization was denied."
                         : status == macos::authorization::kCanceled ? "The authorization was canceled by the user."
                                                      : "";
    _logger->error("sudo failed: %d, msg: %s", static_cast<int>(status), reason);
    return Result::ElevationDeclined;
}

Result ApplicationHandler::registerProcess() {
    _logger->info("Register process.");
    // Set before the agent is registered and kept if that fails, so registerApplication does not
    // fall back to the agent a second time.
    _params->setValueAs<bool>("UserMode", true);
    const auto registered =
        _launchCtl->RegisterAgent(util::getExecutablePathAndFilename(), _workingFolder,
                                  {CommandLineArgs::getParamString("RegisteredProcess")}, true);
    // The values 0 and 1 count as registered, and the rest are failures. The unsigned cast covers
    // negative values too: -1 becomes 4294967295 and fails the test.
    if (static_cast<std::uint32_t>(registered) >= 2) {
        _logger->error("register launchagent failed: %s", toString(registered));
        return Result::UnknownErrorOccurred;
    }
    const auto loaded = _launchCtl->LoadAgent();
    if (loaded != ILaunchCtl::LoadAgentResult::Loaded) {
        _logger->error("loading launchagent failed: %s", toString(loaded));
        return Result::UnknownErrorOccurred;
    }
    return Result::Success;
}

Result ApplicationHandler::unregisterProcess(helper::ApplicationType type) {
    const char* name = helper::ToString(type);
    // The name may be null, which must not reach a %s.
    _logger->info("Unregister process: %s", name != nullptr ? name : "");
    if (_launchCtl->isAgentRegistered()) {
        _logger->info("Registered agent found, unregister");
        _launchCtl->UnregisterAgent();
    }
    return Result::Success;
}

// A daemon that is not registered counts as success, so calling this again does no harm; only a
// failed removal is reported.
Result ApplicationHandler::unregisterService() {
    _logger->info("Unregister service.");
    if (_launchCtl->isDaemonRegistered()) {
        _logger->info("Registered daemon found, unregister");
        if (!_launchCtl->UnregisterDaemon()) {
            return Result::UnknownErrorOccurred;
        }
    }
    return Result::Success;
}

// Unlike unregisterProcess, this also stops the agent that launchd has loaded. The result is
// Success whether or not there was one.
Result ApplicationHandler::unloadProcess() {
    _logger->info("Unload process.");
    if (_launchCtl->isAgentRegistered()) {
        _logger->info("Registered agent found, unload and delete");
        _launchCtl->UnloadAgent(true);
    }
    return Result::Success;
}

Result ApplicationHandler::unloadService() {
    _logger->info("Unload service.");
    if (_launchCtl->isDaemonRegistered()) {
        _logger->info("Registered daemon found, unload and delete");
        if (!_launchCtl->UnloadDaemon(true)) {
            return Result::UnknownErrorOccurred;
        }
    }
    return Result::Success;
}

// Only the unattended role has an id of its own installation, empty while none is set. The
// attended role shares one fixed id, and other types get an empty string.
std::string ApplicationHandler::getUId(helper::ApplicationType type) const {
    switch (type) {
        case helper::ApplicationType::Unattended: return _params->getValue("InstallationId", "");
        case helper::ApplicationType::Attended: return "attended";
        default: return {};
    }
}

// Removes the daemon job of another installation, recognised by a label that does not contain this
// installation's id. With the id "abc", a label ending in "abc" is kept, while one ending in "def"
// is unregistered and DaemonIsInactive is returned.
Result ApplicationHandler::unregisterDaemonIfInactive() {
    if (_type != helper::ApplicationType::Unattended) {
        return Result::Success;
    }
    const std::string label = ILaunchCtl::getActualDaemonLabel();
    const std::string installationId = _params->getValue("InstallationId", "");
    // With no label there is nothing to remove, and with no id the owner cannot be told, so the
    // job stays.
    if (label.empty() || installationId.empty() || label.find(installationId) != std::string::npos) {
        return Result::Success;
    }
    _logger->warning("Inactive daemon found. Actual Daemon name: %s, daemon name: %s", label.c_str(),
                     _launchCtl->GetLaunchServicesConfigLabel(ILaunchCtl::LaunchType::Daemon).c_str());
    _launchCtl->UnregisterDaemon(label);
    _logger->info("Inactive daemon unregistered: %s", label.c_str());
    return Result::DaemonIsInactive;
}

void ApplicationHandler::startLoggerProcess(QtCorePlatform* platform) {
    _logger->info("Start Logger Process");
    // The host id is the secure store's pass phrase: the logger process reads
    // it from the hand-over file beside its socket, a restarted one too.
    std::string problem;
    // The values must be in the hand-over file before the process starts, as it reads them from
    // there. If the place or the file cannot be had, the reason is logged and the process is
    // started all the same, without the host id.
    _loggerPlace = LoggerSocketPlace::of(util::getApplicationMainPath(), &problem);
    if (!_loggerPlace) {
        _logger->error("Cannot hand the host id over to the logger process: %s", problem.c_str());
    } else if (!_loggerPlace->handOverValues({{"HostId", _params->getValue("HostId", "")}})) {
        _logger->error("Cannot hand the host id over to the logger process: %s cannot be written",
                       _loggerPlace->handOver.c_str());
    }
    _loggerProcess = handler::startDetachedProcess(
        platform, helper::HelperClient::getProcessName(helper::ApplicationType::LoggerProcess),
        constructLoggerProcessParameters());
}

// Collects the folders and the single items of the installation, then lets removeInstallation
// decide for each folder whether it goes whole or only loses the items. The items are listed in
// either case, since that choice is not known here.
void ApplicationHandler::cleanUpApplicationFiles() {
    // NoDel keeps everything, the message queues included.
    if (_params->getValueAs<bool>("NoDel", false)) {
        return;
    }
    namespace fs = boost::filesystem;
    const fs::path folder = util::getApplicationMainPath();
    const fs::path programs = util::getExecutablePath();
    const fs::path workingFolder = util::getWorkingPath();
    handler::Installation installation;
    // Whole, with what the role made there (downloaded code, the programs'
    // resources, its work folders).
    installation.folders = {folder, workingFolder};
    // What goes of a folder that must stay.
    installation.items = {
        macos::runsFromApplicationBundle() ? fs::path(macos::mainBundlePath())
                                           : fs::path(macos::mainBundleExecutablePath()),
        // The programs that ship beside the executable (inside a bundle they
        // went with it).
        programs / "crashpad_handler",
        programs / "launchctl",
        programs / util::toString(helper::HelperClient::getProcessName(helper::ApplicationType::LoggerProcess)),
        folder / "appdata",
        folder / macos::kStandInSettingsFileName,
        folder / util::kAppletCacheFolder,
        workingFolder / "mandatory.json",
    };
    // An empty name must be skipped: joined to the working folder it would name that folder
    // itself.
    if (!_paramsFileName.empty()) {
        installation.items.push_back(workingFolder / util::toString(_paramsFileName));
    }
    // A session's parameter file, when the role ran one inside itself.
    installation.items.push_back(workingFolder / "params.json");
    // The prefix may hold a folder part, so it is joined first and split again. A prefix such as
    // "sub/run_" would be searched as names starting with "run_" in the folder "sub".
    const fs::path applets = (workingFolder / util::kAppletFolderPrefix).parent_path();
    const std::string appletPrefix = fs::path(util::kAppletFolderPrefix).filename().string();
    boost::system::error_code error;
    // The error code keeps the iteration from throwing. A folder that does not exist sets it at
    // once, and the loop adds nothing.
    for (fs::directory_iterator entry(applets, error), end; !error && entry != end; entry.increment(error)) {
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix.
        if (entry->path().filename().string().rfind(appletPrefix, 0) == 0) {
            installation.items.push_back(entry->path());
        }
    }
    // The role's user interface, which the role launches from beside itself
    // (the unattended daemon's agent).
    const std::string userInterface = helper::GetApplicationName(helper::GetUiForApplicationType(_type));
    // A role without a user interface has an empty name here, which would otherwise add the
    // programs' folder itself as an item.
    if (!userInterface.empty()) {
        installation.items.push_back(programs / userInterface);
    }
    // The PID file goes when the single-instance lock is released.
    handler::removeInstallation(installation, *_logger);
    // The message queues live outside the folder, in shared memory.
    for (const std::string& queue : interprocess::removeInstallationQueues(_params->getValue("InstallationId", ""))) {
        // The queues are already gone when the loop begins; the body only logs their names.
        _logger->info("message queue removed: %s", queue.c_str());
    }
}

}  // namespace common
