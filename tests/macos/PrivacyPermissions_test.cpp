/*
 * Writes permissions.json into a temporary folder and checks which permissions count as granted.
 * Without a file, or for a key it does not name, the answer is yes; a file that is broken or holds
 * no JSON object withholds both. The folder is a process-wide setting, so the fixture changes it
 * back after each test. A separate test covers the system version and its override.
 */
#include "macos/PrivacyPermissions.h"
#include "macos/SystemVersion.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace macos {
namespace {

class PrivacyPermissionsFile : public ::testing::Test {
protected:
    // A destructor's body runs before the members are destroyed, so the setting is changed while
    // the temporary folder still exists.
    ~PrivacyPermissionsFile() override { setPermissionStateFolder(""); }
    testsupport::TempDir appdata;
};

TEST_F(PrivacyPermissionsFile, GrantsUnlessTheFileWithholds) {
    // A key that is present grants only when it is true: "yes" withholds Accessibility, while
    // ScreenRecording, which that file leaves out, stays granted.
    const struct {
        std::optional<const char*> file;  // nullopt: no file
        bool screenRecording;
        bool accessibility;
    } cases[] = {
        {std::nullopt, true, true},
        {R"({})", true, true},
        {R"({"ScreenRecording": false})", false, true},
        {R"({"ScreenRecording": true, "Accessibility": false})", true, false},
        {R"({"Accessibility": "yes"})", true, false},  // only true grants
        {R"({"ScreenRecording": fal)", false, false},  // broken: never a grant
        {R"([true])", false, false},
    };
    setPermissionStateFolder(appdata.path());
    for (const auto& c : cases) {
        // Without this, the file of the case before would still apply to a case that has none. The
        // result is ignored, as there may be nothing to remove.
        std::remove(permissionStateFile().c_str());
        if (c.file) {
            appdata.write("permissions.json", *c.file);
        }
        const char* shown = c.file ? *c.file : "(none)";
        EXPECT_EQ(privacyPermissions().isGranted(PrivacyPermission::ScreenRecording), c.screenRecording) << shown;
        // Asking does not change the answer: a withheld permission stays withheld.
        EXPECT_EQ(privacyPermissions().request(PrivacyPermission::ScreenRecording), c.screenRecording) << shown;
        EXPECT_EQ(privacyPermissions().isGranted(PrivacyPermission::Accessibility), c.accessibility) << shown;
    }
}

TEST_F(PrivacyPermissionsFile, WithoutAFolderEverythingIsGranted) {
    // The file is there from the start but has no effect until the folder is set below.
    appdata.write("permissions.json", R"({"ScreenRecording": false})");
    EXPECT_EQ(permissionStateFile(), "");
    EXPECT_TRUE(privacyPermissions().isGranted(PrivacyPermission::ScreenRecording));
    setPermissionStateFolder(appdata.path());
    EXPECT_EQ(permissionStateFile(), appdata.file("permissions.json"));
    EXPECT_FALSE(privacyPermissions().isGranted(PrivacyPermission::ScreenRecording));
}

TEST(SystemVersion, BelievesTheNewestDistinguishedVersionUntilSet) {
    // Holds only while nothing in the process has set a version, so it has to come before the call
    // below.
    EXPECT_EQ(systemVersion(), (SystemVersion{10, 15, 0}));
    setSystemVersion({10, 13, 6});
    EXPECT_EQ(systemVersion(), (SystemVersion{10, 13, 6}));
    // The second part decides, 13 against 14, so the larger last part of 10.13.6 does not matter.
    EXPECT_TRUE(systemVersion() < (SystemVersion{10, 14, 0}));
    setSystemVersion({});
}

}  // namespace
}  // namespace macos
