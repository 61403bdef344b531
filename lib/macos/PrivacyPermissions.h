#pragma once

#include <memory>
#include <string>

namespace macos {

// The privacy permissions that remote control needs from the system.
enum class PrivacyPermission {
    Accessibility,    // injecting keyboard and mouse input
    ScreenRecording,  // capturing the screen
};

// "Accessibility", "ScreenRecording".
const char* toString(PrivacyPermission permission);

// The system's answer on a privacy permission: whether it is granted, and the
// request that may show the system's prompt.
class IPrivacyPermissions {
public:
    // The Linux stand-in.
    static std::shared_ptr<IPrivacyPermissions> create();

    virtual ~IPrivacyPermissions() = default;
    // Whether the permission is granted, without asking the user.
    virtual bool isGranted(PrivacyPermission permission) = 0;
    // Asks for the permission (the system may prompt the user); whether it is
    // granted now.
    virtual bool request(PrivacyPermission permission) = 0;
};

// The process's permissions: the Linux stand-in unless a test installed
// another (nullptr puts the stand-in back).
IPrivacyPermissions& privacyPermissions();
void setPrivacyPermissions(std::shared_ptr<IPrivacyPermissions> permissions);

// Where the stand-in reads the granted state: the role's appdata folder, set
// at start-up. The file "permissions.json" in it, when present, is an object
// such as {"ScreenRecording": false, "Accessibility": true}; a permission is
// granted when its member is absent or true. Without the folder or the file
// every permission is granted, as there is nothing on Linux to withhold them;
// a file that is not such an object withholds both, so a broken file never
// passes for a grant. Write it whole (a new file renamed over the old one),
// since it is read again at every check.
void setPermissionStateFolder(const std::string& folder);
std::string permissionStateFile();

}  // namespace macos
