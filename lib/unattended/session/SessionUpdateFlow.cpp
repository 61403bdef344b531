/*
 * Carries an offered version from check to install. Offers come from the periodic check or from a
 * backend message and meet in startUpdateFlow, which downloads; onUpdateDownloaded then queues the
 * install, and a session in the way defers it to installWaitingUpdate. _actualUpdate tracks the
 * step and the version, while the try counter and the last downloaded version live in the
 * parameters. A started install ends in stopSession.
 */
#include "unattended/session/SessionController.h"

#include "unattended/endpoints/IBackendEndpointCalls.h"
#include "unattended/update/IUpdateController.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/util/Utf.h"
#include "common/util/Version.h"

// The update flow: one per offered version, bounded by a try counter that
// outlives the daemon, installed only between remote sessions.
namespace quillon::unattended {

namespace {

using State = SessionController::ActualUpdate::State;
using Priority = common::ITaskQueue::TaskPriority;

// Started installs of one version before it is refused until the next
// periodic check.
constexpr std::uint32_t kMaxUpdateTries = 20;
// 1440 minutes make one day; times 60000 that is 86400000 ms.
constexpr std::uint64_t kDefaultPeriodMinutes = 1440;

}  // namespace

// Only builds the check and hands it over. An empty download address in a successful answer means
// that there is nothing to install, so no flow starts.
void SessionController::startUnattendedUpdateChecking() {
    startUpdateChecking([this](bool&, common::ITaskQueue::TaskId) {
        if (!_endpointCalls) {
            _logger->error("RequestUnattendedUpdateParams failed.");
            return;
        }
        const bool sent = _endpointCalls->requestUnattendedUpdateParams([this](bool ok, const UpdateYourself& update) {
            if (!ok) {
                _logger->error("RequestUnattendedUpdateParams failed.");
                return;
            }
            if (!update.DownloadUrl.empty()) {
                _logger->info("RequestUnattendedUpdateParams succeeded.");
                startUpdateFlow(update);
            }
        });
        if (!sent) {
            _logger->error("RequestUnattendedUpdateParams failed.");
        }
    });
}

// With "Offline" set, one extra check runs at once, without resetting the try counter.
// "UpdatePeriodInMs" wins over "UpdatePeriodInM" when both are present.
void SessionController::startUpdateChecking(const common::ITaskQueue::Task& check) {
    if (_params.getValueAs<bool>("Offline", false)) {
        _queue->push(check, 0, Priority::Normal);
    }
    const std::uint64_t periodMs = _params.hasValue("UpdatePeriodInMs")
                                       ? _params.getValueAs<std::uint64_t>("UpdatePeriodInMs", 0)
                                       : _params.getValueAs<std::uint64_t>("UpdatePeriodInM", kDefaultPeriodMinutes) *
                                             60000;
    _queue->push(
        [this, check](bool& reschedule, common::ITaskQueue::TaskId id) {
            // Every period gives every version a fresh budget of tries.
            _params.setValueAs<std::uint32_t>("UpdateTryCount", 0);
            // A throwaway flag for the check, so that the repetition is decided here and goes on
            // even after a check that failed.
            bool once = false;
            check(once, id);
            reschedule = true;
        },
        static_cast<std::int64_t>(periodMs), Priority::Normal);
}

// The counter belongs to "LastUpdateVersion"; an offer of another version sets it back to 0. With
// 19 started installs the same version may try again, with 20 it is refused until the periodic
// check clears the count.
void SessionController::startUpdateFlow(const UpdateYourself& update) {
    record("unattended-update-requested", {{"version", update.NewVersion}});
    if (_params.getValue("LastUpdateVersion", "") == update.NewVersion) {
        if (_params.getValueAs<std::uint32_t>("UpdateTryCount", 0) >= kMaxUpdateTries) {
            record("unattended-update-max-try-count-exceeded",
                   {{"version", std::string(common::util::kProgramVersion)}, {"newVersion", update.NewVersion}});
            return;
        }
    } else {
        _params.setValueAs<std::uint32_t>("UpdateTryCount", 0);
    }
    if (_actualUpdate.state != State::NotStarted && _actualUpdate.version == update.NewVersion) {
        _logger->debug("Update is already in progress for version: %s",
                       common::foreignTextForLog(update.NewVersion).c_str());
        return;
    }
    _actualUpdate = ActualUpdate{State::Downloading, update.NewVersion};
    // Copied for the callback, because the offer is only a reference and may be gone when the
    // download ends. If version B is offered while A is downloading, A's answer finds B in
    // _actualUpdate and is dropped.
    const std::string version = update.NewVersion;
    _updateController->downloadUpdate(update.DownloadUrl, update.NewVersion, [this, version](bool ok) {
        // The answer for a version that another offer has replaced meanwhile
        // is not this flow's.
        if (_actualUpdate.version != version || _actualUpdate.state != State::Downloading) {
            _logger->info("The download of version %s is no longer wanted",
                          common::foreignTextForLog(version).c_str());
            return;
        }
        onUpdateDownloaded(ok);
    });
}

void SessionController::onUpdateDownloaded(bool ok) {
    // Only a download that arrived counts: what the update controller held
    // before is not on disk any more.
    if (!ok || !_updateController->isUpdateAvailable()) {
        if (!ok) {
            _logger->error("downloadAndInstallUpdate failed.");
        }
        // Back to NotStarted, so that the same version can be offered again without being taken
        // for one in progress.
        _actualUpdate = ActualUpdate{};
        return;
    }
    _actualUpdate.state = State::Downloaded;
    // Remembered so that startUpdateFlow can tell whether the try counter belongs to the next
    // offer.
    _params.setValue("LastUpdateVersion", _updateController->getAvailableUpdateVersion());
    // The busy test is made when the task runs, not when the download ends. If a session is in the
    // way the task is not repeated; the end of that session calls installWaitingUpdate.
    _queue->push(
        [this](bool&, common::ITaskQueue::TaskId) {
            if (sessionBusy()) {
                _logger->info("Update will be started after session ends.");
                return;
            }
            installUpdate();
        },
        0, Priority::Normal);
}

// Safe to call whenever a session ends or fails to start: without an available update it does
// nothing.
void SessionController::installWaitingUpdate() {
    if (_updateController && _updateController->isUpdateAvailable()) {
        installUpdate();
    }
}

void SessionController::installUpdate() {
    const std::wstring serviceName = common::util::toWideString(_params.getValue("ServiceName", ""));
    if (_actualUpdate.state == State::Installing) {
        _logger->info("Install has already started.");
        return;
    }
    if (_actualUpdate.state == State::Downloading) {
        _logger->info("New version is downloading since this version was downloaded.");
        return;
    }
    // Set before the call, so that a second request during the install is turned away above.
    _actualUpdate.state = State::Installing;
    _updateController->installUpdate(serviceName, [this](bool ok) { onUpdateInstalled(ok); });
}

// Here ok means that the install was started, and only that is counted as a try. The count is
// stored before the stop, so it is there for the daemon's next run.
void SessionController::onUpdateInstalled(bool ok) {
    if (!ok) {
        _actualUpdate = ActualUpdate{};
        _logger->error("install update failed");
        return;
    }
    _logger->info("unattended update started successfully.");
    _params.setValueAs<std::uint32_t>("UpdateTryCount", _params.getValueAs<std::uint32_t>("UpdateTryCount", 0) + 1);
    stopSession(common::UnattendedStopReasonType::UpdateRequest);
}

}  // namespace quillon::unattended
