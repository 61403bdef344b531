#pragma once

#include "common/logging/ILogger.h"
#include "common/permissions/IPermissionRequester.h"
#include "common/scheduler/ITaskQueue.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace common {

class PermissionRequester final : public IPermissionRequester {
public:
    // Builds the list for the believed macOS version and checks each
    // permission once; when all are granted already, posts the event at once.
    explicit PermissionRequester(std::unique_ptr<ITaskQueue> taskQueue);
    ~PermissionRequester() override;
    PermissionRequester(const PermissionRequester&) = delete;
    PermissionRequester& operator=(const PermissionRequester&) = delete;

    const std::vector<Permission>& getPermissions() const override;
    void startCheckingPermissions() override;
    bool areAllPermissionsGranted() const override;
    void setUiNotifierCallbacksForPermissions(UiNotifier&& callback) override;

private:
    // One poll of the permission at `index`; clears `reschedule` once every
    // permission is granted.
    void poll(std::size_t index, bool& reschedule);
    void postAllPermissionsGranted();

    std::unique_ptr<ILogger> _logger;
    std::unique_ptr<ITaskQueue> _taskQueue;
    std::vector<Permission> _permissions;
    std::size_t _currentPermissionIndex = 0;
    bool _allPermissionsGrantedPosted = false;
};

}  // namespace common
