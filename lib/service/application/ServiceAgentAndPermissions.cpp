// How the attended service deals with the Mac itself: its user interface as
// a launch agent, remote control only once screen recording and
// accessibility are granted, and the switch to service mode by a relaunch
// with administrator rights.
#include "service/application/ServiceApplication.h"

#include "service/session/ISessionController.h"

#include "common/helper/ApplicationType.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Record.h"
#include "common/metrics/Tag.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/Permissions.h"
#include "common/util/Privileges.h"
#include "common/util/StreamLines.h"
#include "rc/RCApplication.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace quillon::service {

namespace {

using FatalError = interprocess::ipcmessages::FatalError;

// What the relaunched program's output gives when it names no exit code.
constexpr int kNoExitCode = -1000;
// Handed to readStreamLines as the line length for the relaunched program's output.
constexpr std::size_t kOutputLineLength = 255;

// Only the two outcomes a user can bring about have a text. Every other status gives an empty
// string, so the caller logs the number beside it.
const char* elevationFailure(macos::OSStatus status) {
    switch (status) {
        case macos::authorization::kDenied: return "The authorization was denied.";
        case macos::authorization::kCanceled: return "The authorization was canceled by the user.";
        default: return "";
    }
}

// Strips whitespace at the end only, so "<exitcode>0</exitcode>\r\n" becomes
// "<exitcode>0</exitcode>". A line of nothing but whitespace comes back empty, which is why the
// caller tests for that before it looks at the first character. The cast is needed because isspace
// is undefined for negative char values, as bytes above 127 can be.
std::string withoutTrailingSpace(std::string line) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) {
        line.pop_back();
    }
    return line;
}

}  // namespace

// Runs from onIpcClientListening, after init() has started IPC. A failure is only logged: the
// session goes on without the agent, and nothing is reported to the caller.
void ServiceApplication::startUi() {
    const auto executable = common::util::getExecutablePath() / "SolvaneRemoteSupport";
    _launchCtl = common::ILaunchCtl::Create(helper::ToString(helper::ApplicationType::AttendedUi));
    if (_launchCtl->isAgentRegistered()) {
        // Left from an earlier run.
        _launchCtl->UnloadAgent(true);
    }
    // Loading needs a registered agent, so a failed registration returns before LoadAgent.
    if (_launchCtl->RegisterAgent(executable, executable.parent_path(), {}, false) ==
        common::ILaunchCtl::RegisterAgentResult::Failed) {
        _logger->error("Couldn't register UI agent!");
        return;
    }
    const auto loaded = _launchCtl->LoadAgent();
    if (loaded == common::ILaunchCtl::LoadAgentResult::Loaded) {
        _logger->info("UI agent loaded!");
    } else {
        _logger->error("Couldn't load UI agent: %s", common::toString(loaded));
    }
}

// A missing "Service" parameter counts as not being the service. It is read afresh at each call,
// so a change of the parameter takes effect at once.
bool ServiceApplication::amIService() const { return _params.getValueAs<bool>("Service", false); }

bool ServiceApplication::arePermissionsGranted() const {
    // The collector may be null; then the missing permission still counts in the result but leaves
    // no record.
    const auto missing = [this](const char* permission) {
        if (_metricsCollector) {
            _metricsCollector->addRecord(common::metrics::Record(common::metrics::Tag::RemoteControlSession::PermissionMissing,
                                                                 {{"permission", std::string(permission)}}));
        }
    };
    bool granted = true;
    // Both are looked at, so that each missing one is recorded.
    if (!common::util::checkScreenRecordingPermission()) {
        missing("ScreenRecording");
        granted = false;
    }
    if (!common::util::checkAccessibilityPermission()) {
        missing("Accessibility");
        granted = false;
    }
    return granted;
}

void ServiceApplication::onSessionControllerSessionAccepted() { sessionAccepted(); }

// Picks who decides about the permissions. As the service, the process checks them itself.
// Otherwise "AllPermissionsGranted" is taken at its word, without a check. Where neither leads to
// startRc, nothing is lost: remote control starts later, through onPermissionsGranted.
void ServiceApplication::sessionAccepted() {
    if (amIService()) {
        if (arePermissionsGranted()) {
            startRc();
        } else {
            _logger->info("Missing permissions detected, waiting for ui to request them");
        }
    } else if (_params.getValueAs<bool>("AllPermissionsGranted", false)) {
        _logger->info("All permissions are granted according to params, not waiting for ui, starting rc");
        startRc();
    } else {
        _logger->info("Waiting for ui to request permissions");
    }
}

// Takes the grant as given and does not check the permissions again. Repeated grants are harmless
// because startRc starts remote control once.
void ServiceApplication::onPermissionsGranted() { startRc(); }

void ServiceApplication::startRc() {
    // Written ahead of the guard below, so the record counts calls to startRc and not actual
    // starts.
    if (_metricsCollector) {
        _metricsCollector->addRecord(common::metrics::Record(common::metrics::Tag::RemoteControlSession::AllPermissionGranted));
    }
    // _rcStarted is set only after a successful init(). A second grant therefore ends here, while
    // a grant after a failed init() gets through and tries again.
    if (_quitting || _rcStarted || !_rcApplication) {
        return;
    }
    if (_rcApplication->init()) {
        _rcStarted = true;
        return;
    }
    _logger->fatal("Rc application init failed.");
    // Not counted as a restart after a fatal error: a later grant tries
    // again.
    if (_sessionController) {
        _sessionController->onFatalErrorOccured(FatalError{FatalError::Type::InitFailed,
                                                           FatalError::Component::RemoteControl,
                                                           FatalError::RequiredAction::Restart,
                                                           "Something went wrong initializing application, restart."});
    }
}

void ServiceApplication::onSessionControllerServiceModeRequestReceived(const std::string& user,
                                                                       const std::string& password) {
    // A process that already is the service answers at once and relaunches nothing.
    if (amIService()) {
        _sessionController->requestSendServiceStatus(AlreadyElevated{});
        return;
    }
    // Queued, so that this callback returns to the session controller before the elevation begins,
    // which can hold the thread until the output limit. User and password are captured by value
    // because the references end with this call.
    _taskQueue->push(
        [this, user, password](bool&, common::ITaskQueue::TaskId) {
            _logger->debug("Starting service mode elevation.");
            // The relaunched program registers the service instead of
            // running as the registered one.
            _params.removeValue("RegisteredProcess");
            goToServiceModeWithUserCredential(user, password);
        },
        0, common::ITaskQueue::TaskPriority::Normal);
}

// Reports ElevationStarted, runs this same executable again with "-regsvc" and reads its output
// for an exit code. If the launch fails, the session is told so and carries on; if it succeeds,
// the session ends for the restart as a service.
void ServiceApplication::goToServiceModeWithUserCredential(const std::string& user, const std::string& password) {
    if (!_sessionController) {
        return;
    }
    _sessionController->requestSendServiceStatus(ElevationStarted{});
    const std::string tool = common::util::getExecutablePathAndFilename().string();
    // An array and not a literal, because the argument list holds pointers to non-const char. The
    // null entry ends the list.
    char registerArgument[] = "-regsvc";
    char* const arguments[] = {registerArgument, nullptr};
    std::FILE* output = nullptr;
    // An empty user or password is passed as null, so that the call can tell "not given" from a
    // value.
    const macos::OSStatus status =
        common::util::executeWithPrivileges(user.empty() ? nullptr : user.c_str(),
                                            password.empty() ? nullptr : password.c_str(), tool.c_str(), arguments,
                                            &output);
    // The stream is closed here too if the call has set it. There is no stopSession on this path,
    // so the attended session stays up after a refusal such as kCanceled.
    if (status != macos::authorization::kSuccess) {
        _logger->error("sudo failed: %d, msg: %s", static_cast<int>(status), elevationFailure(status));
        if (output != nullptr) {
            std::fclose(output);
        }
        _sessionController->requestSendServiceStatus(ElevationFailed{0});
        return;
    }

    // The relaunched program names its exit code in its output. It is read
    // on the main thread, so a program that neither says it nor ends must
    // not hold the session longer than the bound.
    int exitCode = kNoExitCode;
    // The deadline is one fixed point in time, computed before the first line is read, so a
    // program that keeps writing does not extend it. The callback returns false at the exit code
    // line and true for every other line.
    const auto end = common::util::readStreamLines(
        output, std::chrono::steady_clock::now() + _options.serviceModeOutputLimit, kOutputLineLength,
        [this, &exitCode](const std::string& text) {
            const std::string line = withoutTrailingSpace(text);
            // Both tags must be on one line, and such a line ends the reading even if no number
            // can be taken from it. "<exitcode>3</exitcode>" gives 3; "<exitcode>x</exitcode>", or
            // a line with text before the first tag, leaves kNoExitCode, because sscanf matches
            // from the start of the line.
            if (line.find("<exitcode>") != std::string::npos && line.find("</exitcode>") != std::string::npos) {
                int code = kNoExitCode;
                if (std::sscanf(line.c_str(), "<exitcode>%d</exitcode>", &code) == 1) {
                    exitCode = code;
                }
                return false;
            }
            // Lines that begin with '[' or a digit are left out of the log: "Registered" is
            // logged, "[info] done" and "12 files" are not. The test for an empty line has to come
            // first, since front() needs a character.
            if (!line.empty() && line.front() != '[' && std::isdigit(static_cast<unsigned char>(line.front())) == 0) {
                _logger->info("Output: %s", common::foreignTextForLog(line).c_str());
            }
            return true;
        });
    // A timeout only adds this warning. The exit code stays -1000 and the session still ends
    // below.
    if (end == common::util::StreamLinesEnd::TimedOut) {
        _logger->warning("The relaunched service gave no exit code within %lld ms",
                         static_cast<long long>(_options.serviceModeOutputLimit.count()));
    }
    if (output != nullptr) {
        std::fclose(output);
    }
    // The code serves the log alone: once the program has been launched, the session ends for the
    // restart whatever number was read.
    _logger->debug("return code: %d", exitCode);
    _sessionController->stopSession(common::AttendedStopReasonType::RestartAsService);
}

}  // namespace quillon::service
