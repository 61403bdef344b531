#pragma once

#include "common/helper/ApplicationType.h"
#include "common/localsocket/LoggerSocketPlace.h"
#include "common/logging/ILogger.h"

#include <boost/filesystem/path.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IProcess;
class QtCorePlatform;

namespace common {

class CommandLineParams;
class IApplication;
class ILaunchCtl;
class ITaskQueue;
class Params;
class RoleParameterFile;

namespace events {
class LogonSessionChangeEvent;
}  // namespace events

// The skeleton the two service roles run on. The constructor builds the
// role's parameters and identity; startApplication either registers the role
// with launchd and returns (a run without "RegisteredProcess"), or takes the
// single-instance lock, builds the process-wide services, runs the role's
// application on the main-thread scheduler until it quits, and tears
// everything down in a fixed order. Everything runs on the main thread.
class ApplicationHandler {
public:
    // The result of a registration, also the exit code of a registering run.
    enum class RegistrationResult : std::int32_t {
        Success = 0,
        UACDeclined = 1,
        ElevationDeclined = 2,
        RestartWithPrivileges = 3,
        AlreadyRunning = 4,
        DaemonIsInactive = 5,
        UnknownErrorOccurred = 6,
    };

    ApplicationHandler(int argc, char** argv, helper::ApplicationType type);
    ~ApplicationHandler();
    ApplicationHandler(const ApplicationHandler&) = delete;
    ApplicationHandler& operator=(const ApplicationHandler&) = delete;

    // Runs the process; returns its exit code.
    int startApplication();

    void handleSessionChangeEvent(const std::shared_ptr<const events::LogonSessionChangeEvent>& event) const;
    bool isServiceMode() const;
    int registerApplication();
    void unregisterApplication();
    void unloadApplication();
    // The options of the logger process's command line, which every local
    // user can read: the host id is not among them (startLoggerProcess hands
    // it over in a file only our user and root may read).
    std::vector<std::wstring> constructLoggerProcessParameters() const;
    std::string loggerProcessParameter(const std::string& name) const;

    int registerApplicationAndUnloadPrevious();
    RegistrationResult registerService();
    RegistrationResult registerProcess();
    RegistrationResult executeDaemonWithPrivilegesToRegisterItself();
    RegistrationResult unregisterProcess(helper::ApplicationType type);
    RegistrationResult unregisterService();
    RegistrationResult unloadProcess();
    RegistrationResult unloadService();
    std::string getUId(helper::ApplicationType type) const;
    void cleanUpApplicationFiles();
    void startLoggerProcess(QtCorePlatform* platform);
    RegistrationResult unregisterDaemonIfInactive();

    // Exposed for tests.
    const std::string& roleName() const { return _roleName; }
    helper::ApplicationType applicationType() const { return _type; }
    const std::string& lockName() const { return _lockName; }
    Params& params() { return *_params; }

private:
    // What a run builds, released in a fixed order when the run ends.
    struct RoleRuntime;

    // The steps of startApplication, in their order.
    void startServices(RoleRuntime& runtime);
    void setUpLogging(RoleRuntime& runtime);
    int runRole(RoleRuntime& runtime);
    int registerOrUnregister();
    int runRegisteredInstance(RoleRuntime& runtime);
    int runApplication(IApplication* application, RoleRuntime& runtime);
    void stopLoggerProcess();

    // The bound of every extraction of the role ("UnzipByteLimit", bytes),
    // when its parameters name one.
    void applyUnzipByteLimit() const;
    void initRuntime();
    void initCrashHandler();
    void setLockName();
    bool enterWorkingFolder();
    void persistFirstRunIdentity();
    void ensureInstallationIdentity(bool firstRun);
    void setHostName();
    void handOverToRegisteredInstance();
    void forgetHandedOverSecrets();

    std::unique_ptr<ITaskQueue> _taskQueue;
    std::vector<std::string> _arguments;
    helper::ApplicationType _type;
    std::string _roleName;
    std::wstring _paramsFileName;
    std::shared_ptr<ILogger> _logger;
    std::unique_ptr<Params> _params;
    boost::filesystem::path _workingFolder;
    std::shared_ptr<IProcess> _loggerProcess;
    // Where the logger process finds what the role hands it over; it goes at
    // the role's end.
    std::optional<LoggerSocketPlace> _loggerPlace;
    std::list<boost::signals2::scoped_connection> _subscriptions;
    std::string _lockName;
    std::unique_ptr<ILaunchCtl> _launchCtl;
    // Layers of the stack the handler asks directly; owned by the stack.
    CommandLineParams* _commandLine = nullptr;
    RoleParameterFile* _parameterFile = nullptr;
    // Why the process cannot run (its work folder cannot be used); empty
    // when it can.
    std::string _startupError;
    // Whether this process runs as the service (the daemon): its command
    // line or its parameter file said so at its start, or it registered the
    // daemon itself. The parameter file is shared with the installation's
    // other processes, so a daemon started meanwhile cannot make this one
    // (the agent it replaces) take its registration away at the end.
    bool _runsAsService = false;
};

const char* toString(ApplicationHandler::RegistrationResult result);

}  // namespace common
