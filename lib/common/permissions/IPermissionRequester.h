#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace common {

// Knows which privacy permissions remote control needs on this macOS version,
// asks for them one at a time, polls them, tells the user interface of every
// change and announces AllPermissionsGranted on the event bus once all are
// granted. Used from the main thread only.
class IPermissionRequester {
public:
    enum class PermissionType : std::int32_t {
        Accessibility = 0,
        ScreenRecording = 1,
    };

    enum class PermissionStatus : std::int32_t {
        Granted = 0,
        Denied = 1,
        NotDetermined = 2,  // before the first check
    };

    // The permission's type and whether it is granted now.
    using UiNotifier = std::function<void(PermissionType type, bool granted)>;

    struct Permission {
        Permission(PermissionType type, PermissionStatus status, std::function<bool()> request,
                   std::function<bool()> check)
            : type(type), status(status), request(std::move(request)), check(std::move(check)) {}

        PermissionType type;
        PermissionStatus status;
        bool requested = false;
        // May show the system's prompt; whether the permission is granted.
        std::function<bool()> request;
        // Whether the permission is granted, without asking.
        std::function<bool()> check;
        UiNotifier uiNotifier;
    };

    virtual ~IPermissionRequester() = default;

    // The required permissions in request order, one line each in the UI.
    virtual const std::vector<Permission>& getPermissions() const = 0;
    // Starts polling every permission every two seconds. Call once, after
    // setting the UI notifier.
    virtual void startCheckingPermissions() = 0;
    // True for an empty list.
    virtual bool areAllPermissionsGranted() const = 0;
    virtual void setUiNotifierCallbacksForPermissions(UiNotifier&& callback) = 0;
};

// "Accessibility", "ScreenRecording"; "Unknown" for any other value.
const char* toString(IPermissionRequester::PermissionType type);

}  // namespace common
