#include "common/permissions/PermissionRequester.h"

#include "common/events/IEventBus.h"
#include "common/util/Permissions.h"
#include "macos/SystemVersion.h"

#include <utility>

namespace common {

namespace {

constexpr std::int64_t kPollIntervalMs = 2000;

IPermissionRequester::Permission makePermission(IPermissionRequester::PermissionType type, bool (*request)(),
                                                bool (*check)()) {
    return IPermissionRequester::Permission(type, IPermissionRequester::PermissionStatus::NotDetermined, request,
                                            check);
}

// Screen recording came with 10.15, accessibility with 10.14; earlier versions
// need neither.
std::vector<IPermissionRequester::Permission> requiredPermissions(const macos::SystemVersion& version) {
    using Type = IPermissionRequester::PermissionType;
    std::vector<IPermissionRequester::Permission> permissions;
    if (version >= macos::SystemVersion{10, 15, 0}) {
        permissions.push_back(makePermission(Type::ScreenRecording, util::requestScreenRecordingPermission,
                                             util::checkScreenRecordingPermission));
    }
    if (version >= macos::SystemVersion{10, 14, 0}) {
        permissions.push_back(makePermission(Type::Accessibility, util::requestAccessibilityPermission,
                                             util::checkAccessibilityPermission));
    }
    return permissions;
}

IPermissionRequester::PermissionStatus statusOf(bool granted) {
    return granted ? IPermissionRequester::PermissionStatus::Granted : IPermissionRequester::PermissionStatus::Denied;
}

}  // namespace

const char* toString(IPermissionRequester::PermissionType type) {
    switch (type) {
        case IPermissionRequester::PermissionType::Accessibility: return "Accessibility";
        case IPermissionRequester::PermissionType::ScreenRecording: return "ScreenRecording";
    }
    return "Unknown";
}

PermissionRequester::PermissionRequester(std::unique_ptr<ITaskQueue> taskQueue)
    : _logger(ILogger::create("PermissionRequester")),
      _taskQueue(std::move(taskQueue)),
      _permissions(requiredPermissions(macos::systemVersion())) {
    _logger->debug("The following permissions needed:");
    for (const auto& permission : _permissions) {
        _logger->debug("%s", toString(permission.type));
    }
    for (auto& permission : _permissions) {
        permission.status = statusOf(permission.check());
    }
    if (areAllPermissionsGranted()) {
        _logger->info("Permissions are already granted on startup!");
        postAllPermissionsGranted();
    }
}

PermissionRequester::~PermissionRequester() {
    // The polls refer to the permissions, which go before the queue would:
    // end the queue first, dropping the polls rather than running them (and
    // prompting the user) on the way out.
    if (_taskQueue) {
        _taskQueue->finish([](bool&, ITaskQueue::TaskId) {}, true);
    }
}

const std::vector<IPermissionRequester::Permission>& PermissionRequester::getPermissions() const {
    return _permissions;
}

void PermissionRequester::startCheckingPermissions() {
    for (std::size_t index = 0; index < _permissions.size(); ++index) {
        _taskQueue->push([this, index](bool& reschedule, ITaskQueue::TaskId) { poll(index, reschedule); },
                         kPollIntervalMs, ITaskQueue::TaskPriority::Normal);
    }
}

void PermissionRequester::poll(std::size_t index, bool& reschedule) {
    reschedule = true;
    Permission& permission = _permissions[index];
    const bool isCurrent = _permissions[_currentPermissionIndex].type == permission.type;

    bool granted = false;
    if (isCurrent && !permission.requested) {
        granted = permission.request();
        permission.requested = true;
    } else {
        granted = permission.check();
    }

    const PermissionStatus oldStatus = permission.status;
    permission.status = statusOf(granted);

    // Each permission is requested once, in list order, and the next only
    // after the one before it was granted.
    if (_currentPermissionIndex + 1 < _permissions.size() && isCurrent && granted) {
        ++_currentPermissionIndex;
    }

    if (permission.status != oldStatus) {
        _logger->debug("The status of permission %s changed to %s", toString(permission.type),
                       granted ? "Granted" : "Denied");
        // Missing only when the owner skipped setting it; the poll goes on.
        if (permission.uiNotifier) {
            permission.uiNotifier(permission.type, granted);
        }
    }

    if (areAllPermissionsGranted()) {
        reschedule = false;
        postAllPermissionsGranted();
    }
}

bool PermissionRequester::areAllPermissionsGranted() const {
    for (const auto& permission : _permissions) {
        if (permission.status != PermissionStatus::Granted) {
            return false;
        }
    }
    return true;
}

void PermissionRequester::setUiNotifierCallbacksForPermissions(UiNotifier&& callback) {
    for (auto& permission : _permissions) {
        permission.uiNotifier = callback;
    }
}

void PermissionRequester::postAllPermissionsGranted() {
    if (_allPermissionsGrantedPosted) {
        return;
    }
    // Not repeated: a post that nobody had subscribed to is simply lost. Noted
    // before posting, since a subscriber may close the permission window and
    // destroy this requester inside the post.
    _allPermissionsGrantedPosted = true;
    events::IEventBus::instance().post(std::make_shared<events::AllPermissionsGranted>());
}

}  // namespace common
