#pragma once

#include "common/application/IRCApplication.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace common {
class IParams;
}  // namespace common

namespace interprocess {
class IIpcController;
}  // namespace interprocess

namespace quillon::service {

class IFileManager;
class ISessionController;

// The diagnostics commands that the technician types into the session's chat
// ("/diag help"): they change the log level and parameters, simulate faults
// in the user interface and the remote-control component, tune the video,
// offer the log files and report values back into the chat. Commands run on
// the session controller's queue, where its chat lines arrive.
class IDiagnostics {
public:
    // What the commands reach beyond their collaborators; tests put their
    // own in.
    struct Environment {
        // The folder whose ".log" files "logupload" offers.
        std::function<boost::filesystem::path()> logFolder;
        // Holds the calling thread for "sim_mainthread_stuck".
        std::function<void(std::chrono::seconds)> block;
        // Ends the process at once for "sim_crash_service".
        std::function<void()> crash;

        // The user write folder, a sleep, and an abnormal end.
        static Environment system();
    };

    virtual ~IDiagnostics() = default;

    // Follows the session controller's chat from here until destroyed; the
    // controller, the parameters, the IPC controller and the file manager
    // must outlive it. The remote-control component is used while it exists.
    static std::unique_ptr<IDiagnostics> create(ISessionController& sessionController, common::IParams& params,
                                                interprocess::IIpcController& ipcController,
                                                std::weak_ptr<rc::IRCApplication> rcApplication,
                                                IFileManager& fileManager,
                                                Environment environment = Environment::system());
};

}  // namespace quillon::service
