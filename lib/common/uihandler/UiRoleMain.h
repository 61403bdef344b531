#pragma once

#include <string>
#include <vector>

namespace common {

class IParams;
class ITaskScheduler;

namespace uihandler {

// What sets one user-interface role's skeleton apart from the other's.
struct UiRoleSettings {
    enum class Folder {
        // The application's main folder (the one that holds the bundle).
        MainFolder,
        // "appdata" in the main folder.
        UserWriteFolder,
    };
    enum class LogRoute {
        // The logger process's local socket.
        LoggerProcess,
        // The installation's data link to the daemon's JSON sink.
        JsonSink,
    };

    // The logger configuration's name, and the application of the records.
    std::string applicationName;
    // The working folder when the command line names no "WorkFolder".
    Folder defaultWorkingFolder = Folder::MainFolder;
    // The parameter file below the first-run snapshot, read-only, and the
    // folder it lies in: the working folder, or the main folder whatever the
    // working folder.
    std::string parameterFile;
    bool parameterFileInMainFolder = false;
    // Where the log records go beside the role's own log file.
    LogRoute logRoute = LogRoute::LoggerProcess;
    // The name of the control socket in "appdata", where the stand-ins
    // enable one.
    std::string controlSocketName;
};

// What the skeleton has built when the role makes its window layer.
struct UiRoleServices {
    const std::vector<std::string>& arguments;
    IParams& params;
    ITaskScheduler& scheduler;
    // The system's locale code.
    std::string locale;
};

// A role's own part of its process: the window layer, which the skeleton
// keeps from before the application exists until after it is gone.
class IUiRole {
public:
    virtual ~IUiRole() = default;
    // Makes the window layer and installs the role's application factory in
    // common::IApplication::createDelegate.
    virtual void makeWindowLayer(const UiRoleServices& services) = 0;
    virtual void releaseWindowLayer() = 0;
};

// The process skeleton of a user-interface role: the emulated machine's
// settings, the parameter layers (the first-run snapshot "mandatory.json"
// of the working folder 99, the command line 2, the role's parameter file
// 1, all read-only), the working folder, the 10 ms task scheduler on the
// application run loop, the keychain's credential storage, the Qt platform
// adapter, the role's log file and its route for the records, the window
// layer, then the application made through the factory slot: a failed
// init() ends the process with exit code 1, otherwise the run loop runs
// until the application quits the scheduler. Returns the exit code.
//
// SIGPIPE is ignored. SIGTERM (launchd's, at an unload or when the user
// interface removes its own launch agent) asks the application to quit, on
// the run loop within 50 ms: its queued work runs and its log is flushed
// before the process ends with the run loop's exit code, so launchd's
// unload never waits for its SIGKILL.
int runUiRole(int argc, char** argv, const UiRoleSettings& settings, IUiRole& role);

}  // namespace uihandler
}  // namespace common
