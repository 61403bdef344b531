#include "common/util/Permissions.h"

#include "macos/PrivacyPermissions.h"

namespace common::util {

using macos::PrivacyPermission;

bool checkScreenRecordingPermission() {
    return macos::privacyPermissions().isGranted(PrivacyPermission::ScreenRecording);
}

// On the platform the request is the same attempt to capture the screen as
// the check; the attempt is what makes the system prompt.
bool requestScreenRecordingPermission() {
    return macos::privacyPermissions().request(PrivacyPermission::ScreenRecording);
}

bool checkAccessibilityPermission() {
    return macos::privacyPermissions().isGranted(PrivacyPermission::Accessibility);
}

bool requestAccessibilityPermission() {
    return macos::privacyPermissions().request(PrivacyPermission::Accessibility);
}

}  // namespace common::util
