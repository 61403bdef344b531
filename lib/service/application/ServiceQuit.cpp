// How the attended service ends: the quit for a stop reason, its final task,
// the bounded stop of the session, the crash counts recorded at the end and
// the restart counter of remote control's fatal errors.
#include "service/application/ServiceApplication.h"

#include "service/ISessionParams.h"
#include "service/diagnostics/IDiagnostics.h"
#include "service/IFileManager.h"
#include "service/initializer/ISessionInitializer.h"
#include "service/login/ILoginController.h"
#include "service/rcrelay/IRcController.h"
#include "service/reboot/IRebootController.h"
#include "service/session/ISessionController.h"
#include "service/systeminfo/ISystemInfo.h"

#include "common/launchd/ILaunchCtl.h"
#include "common/logging/ILogger.h"
#include "common/logupload/DirectFoundationLogSender.h"
#include "common/logupload/IHttpExchange.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Record.h"
#include "common/metrics/Tag.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/process/IProcessManager.h"
#include "network/environment/EventLoopEnvironment.h"

#include <boost/filesystem/operations.hpp>

namespace quillon::service {

namespace {

using Reason = common::AttendedStopReasonType;
using FatalError = interprocess::ipcmessages::FatalError;

// The regular files directly inside the "completed" folder of a crash
// database in the user write folder; 0 when there is none.
std::int64_t completedCrashReports(const char* database) {
    namespace fs = boost::filesystem;
    boost::system::error_code error;
    const fs::path folder = common::util::getUserWritePath() / database / "completed";
    std::int64_t count = 0;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        boost::system::error_code statusError;
        if (fs::is_regular_file(entry->symlink_status(statusError)) && !statusError) {
            ++count;
        }
    }
    return count;
}

}  // namespace

ServiceApplication::~ServiceApplication() {
    closeQtPlatformHandlers();
    stop();
    // The session goes before the file manager: a listing still running
    // would answer into it.
    if (_fileManager) {
        _fileManager->waitForListings();
    }
    // An application that never quit is still a client of both: what they
    // report while they go must not reach it half destroyed.
    if (_sessionController) {
        _sessionController->unsubscribe(this);
        _sessionController->setDelegate(nullptr);
    }
    if (_ipcController) {
        _ipcController->unsubscribe(this);
    }
}

bool ServiceApplication::stop() {
    if (isStopped()) {
        return false;
    }
    _taskQueue->flush([this] { return _taskQueue->hasTask(); }, true);
    return markStopped();
}

void ServiceApplication::onSessionControllerDone(const common::AttendedStopReason& reason) {
    const common::AttendedStopReason copy = reason;
    _taskQueue->push([this, copy](bool&, common::ITaskQueue::TaskId) { quitWithReason(copy); }, 0);
}

void ServiceApplication::stopSession(const common::AttendedStopReason& reason) {
    if (!_sessionController) {
        return;
    }
    _sessionController->stopSession(reason.type());
    // The session reports its end once its last message is out; a backend
    // that never takes it must not hold the quit for ever. A session that
    // ends without a message (one still connecting) has started the quit
    // meanwhile.
    const auto deadline = _options.clock->now() + kEndMessageWaitLimit;
    const auto unsent = [this] {
        return !_quitting && _sessionController && !_sessionController->isMessageSentToBackend();
    };
    _taskScheduler.runTasksUntil([this, deadline, unsent] { return unsent() && _options.clock->now() < deadline; });
    if (unsent()) {
        // The session reports its end only after its last message is out, so
        // without it the quit would never come.
        _logger->warning("The end of the session did not reach the backend within %lld s; quitting without it",
                         static_cast<long long>(kEndMessageWaitLimit.count()));
        const common::AttendedStopReason copy = reason;
        _taskQueue->push([this, copy](bool&, common::ITaskQueue::TaskId) { quitWithReason(copy); }, 0);
    }
}

void ServiceApplication::quitWithReason(const common::AttendedStopReason& reason) {
    // Once: a session that reports its end after a bounded stop has quit
    // without it finds the quit under way.
    if (_quitting) {
        return;
    }
    _logger->info("Quit with reason: %s", common::toString(reason.type()));
    _quitting = true;
    const bool sessionFromUA = _params.getValueAs<bool>("SessionFromUA", false);

    // A failed remote control asked for a restart: launchd brings the service
    // back into the session, so the user interface stays and hears that the
    // session is reconnecting, not that it ended.
    const bool restart = restartsAfterQuit(reason, sessionFromUA);
    const interprocess::ipcmessages::QuitRequest request{true, false};
    const interprocess::ipcmessages::AttendedConnectionState reconnecting{
        interprocess::ipcmessages::AttendedConnectionState::ConnectionState::Reconnecting};
    const std::string toUi = restart ? interprocess::IpcMessage::ToString(reconnecting)
                                     : interprocess::IpcMessage::ToString(request);
    if (!_ipcController->synchronousSend(helper::ApplicationType::AttendedUi, toUi)) {
        _logger->debug("UI wasn't running while quitting ServiceApplication");
    }
    if (_sessionController) {
        _sessionController->unsubscribe(this);
        _sessionController->setDelegate(nullptr);
    }
    if (_rcApplication) {
        _rcApplication->stop();
    }
    if (!sessionFromUA) {
        collectCrashAnalytics(common::AttendedStopReason(reason.type()));
    }
    const common::AttendedStopReason copy = reason;
    _taskQueue->finish([this, copy, sessionFromUA](bool&, common::ITaskQueue::TaskId) { finalQuit(copy, sessionFromUA); },
                       true);
}

void ServiceApplication::finalQuit(const common::AttendedStopReason& reason, bool sessionFromUA) {
    _rcApplication.reset();
    _rcController.reset();
    _uiController.reset();

    _uninstallNeeded = reason.uninstall();
    if ((reason.uninstall() && reason.type() != Reason::RestartAsService) || sessionFromUA) {
        unloadUiAgent();
    }
    if (sessionFromUA && hasDelegate()) {
        if (reason.uninstall()) {
            getDelegate()->applicationQuit();
        } else if (!reason.noRestart()) {
            getDelegate()->applicationRestartNeeded();
        }
    }
    if (reason.type() == Reason::AgentRebootRequest && _rebootController) {
        _rebootController->initiateReboot();
    }
    _rebootController.reset();
    _loginController.reset();
    _systemInfo.reset();

    // A running listing answers through the session, which must still be
    // there to take the answer.
    if (_fileManager) {
        _fileManager->waitForListings();
    }
    if (_sessionController) {
        _sessionController->stop();
    }
    if (_sessionInitializer) {
        _sessionInitializer->stop();
    }
    _processManager->stop();
    if (_ipcController) {
        _logger->trace("stop ipc");
        _ipcController->unsubscribe(this);
        _ipcController->stop();
    }
    _logger->info("over and out");
    if (_metricsCollector) {
        _metricsCollector->flush();
    }
    if (sessionFromUA) {
        return;
    }
    if (reason.cleanup()) {
        _cleanupNeeded = true;
        _params.setValueAs<bool>("SessionEnded", true);
    }
    if (restartsAfterQuit(reason, sessionFromUA)) {
        _logger->info("The service ends to be started again");
        _returnCode = kRestartExitCode;
    }
    _taskScheduler.quit();
}

bool ServiceApplication::restartsAfterQuit(const common::AttendedStopReason& reason, bool sessionFromUA) {
    // The session inside the daemon is restarted by the daemon.
    return reason.type() == Reason::RcFailed && !sessionFromUA;
}

void ServiceApplication::unloadUiAgent() {
    // Only a started user interface has an agent to remove.
    if (!_launchCtl) {
        return;
    }
    // Unregistering removes the job and its property list, which leaves the
    // unload nothing to do: either one that succeeds has ended the agent, and
    // only launchctl's own word says that it did.
    const bool unregistered = _launchCtl->UnregisterAgent();
    const bool unloaded = _launchCtl->UnloadAgent(true);
    if (unregistered || unloaded) {
        _logger->info("UI agent successfully unloaded.");
    } else {
        _logger->error("Could not unload UI agent.");
    }
}

void ServiceApplication::collectCrashAnalytics(const common::AttendedStopReason& reason) {
    if (!_metricsCollector) {
        return;
    }
    _metricsCollector->addRecord(common::metrics::Record(
        common::metrics::Tag::Health::ServiceQuitRequested,
        {{"reason", std::string(common::toString(reason.type()))},
         {"loggerCrashCount", completedCrashReports("LoggerProcessCrashReportDB")},
         {"serviceCrashCount", completedCrashReports("ServiceCrashReportDB")},
         {"uiCrashCount", completedCrashReports("UiApplicationCrashReportDB")},
         {"pcCrashCount", std::int64_t{0}}}));
}

void ServiceApplication::fatalErrorOccured(const FatalError& error) {
    FatalError handed = error;
    std::uint32_t count = _params.getValueAs<std::uint32_t>("RestartedAfterFatalError", 0);
    if (error.requiredAction == FatalError::RequiredAction::Restart) {
        ++count;
        if (count >= kMaxRestartsAfterFatalError) {
            handed.requiredAction = FatalError::RequiredAction::Nothing;
        }
        _params.setValueAs<std::uint32_t>("RestartedAfterFatalError", count);
    }
    _logger->fatal("Fatal error occured, type: %s, component: %s, required action: %s, count: %d",
                   interprocess::ipcmessages::toString(error.type), interprocess::ipcmessages::toString(error.component),
                   interprocess::ipcmessages::toString(error.requiredAction), static_cast<int>(count));
    if (!_sessionController) {
        return;
    }
    if (error.type == FatalError::Type::MediaSessionFailure) {
        _sessionController->requestSendResetMediaConnection();
    }
    if (error.component == FatalError::Component::RemoteControl) {
        _sessionController->onFatalErrorOccured(handed);
    }
}

}  // namespace quillon::service
