#pragma once

namespace common::util {

// The privacy permissions remote control needs. A check never asks the user;
// a request may show the system's prompt and tells whether the permission is
// granted now.
bool checkScreenRecordingPermission();
bool requestScreenRecordingPermission();
bool checkAccessibilityPermission();
bool requestAccessibilityPermission();

}  // namespace common::util
