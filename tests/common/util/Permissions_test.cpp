#include "common/util/Permissions.h"

#include "support/TempDir.h"
#include "support/macos/FakePrivacyPermissions.h"

#include <gtest/gtest.h>

namespace common::util {
namespace {

using macos::PrivacyPermission;

TEST(Permissions, ChecksNeverAskAndRequestsMayGrant) {
    auto permissions = std::make_shared<testsupport::FakePrivacyPermissions>();
    testsupport::ScopedPrivacyPermissions installed(permissions);
    // Only accessibility is granted when asked for, so the same request returns false for one
    // permission and true for the other.
    permissions->setGrantOnRequest(PrivacyPermission::Accessibility, true);

    EXPECT_FALSE(checkScreenRecordingPermission());
    EXPECT_FALSE(checkAccessibilityPermission());
    EXPECT_FALSE(requestScreenRecordingPermission());
    EXPECT_TRUE(requestAccessibilityPermission());
    EXPECT_TRUE(checkAccessibilityPermission());
    permissions->setGranted(PrivacyPermission::ScreenRecording, true);
    EXPECT_TRUE(checkScreenRecordingPermission());

    // Two checks and one request each: a request does not count as a check, nor a check as a
    // request.
    EXPECT_EQ(permissions->checks(PrivacyPermission::ScreenRecording), 2);
    EXPECT_EQ(permissions->requests(PrivacyPermission::ScreenRecording), 1);
    EXPECT_EQ(permissions->checks(PrivacyPermission::Accessibility), 2);
    EXPECT_EQ(permissions->requests(PrivacyPermission::Accessibility), 1);
}

TEST(Permissions, StandInReadsTheStateFile) {
    testsupport::TempDir appdata;
    macos::setPermissionStateFolder(appdata.path());
    // Without a state file the permission counts as granted.
    EXPECT_TRUE(checkScreenRecordingPermission());
    appdata.write("permissions.json", R"({"ScreenRecording": false, "Accessibility": true})");
    EXPECT_FALSE(checkScreenRecordingPermission());
    EXPECT_FALSE(requestScreenRecordingPermission());
    EXPECT_TRUE(checkAccessibilityPermission());
    EXPECT_TRUE(requestAccessibilityPermission());
    // The folder is a setting of the whole process, so it is replaced for later tests.
    macos::setPermissionStateFolder(std::string());
}

}  // namespace
}  // namespace common::util
