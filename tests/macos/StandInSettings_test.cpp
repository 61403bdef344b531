#include "macos/StandInSettings.h"

#include "macos/CodeSignature.h"
#include "macos/ControlSocket.h"
#include "macos/Keychain.h"
#include "macos/KeychainCertificates.h"
#include "macos/LaunchdTools.h"
#include "macos/Pasteboard.h"
#include "macos/PreferredLanguages.h"
#include "macos/SessionDictionary.h"
#include "macos/SystemFolders.h"
#include "macos/SystemProxies.h"
#include "macos/SystemRoot.h"
#include "macos/SystemVersion.h"
#include "macos/UrlOpener.h"
#include "macos/UserDefaults.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Each test case runs in a process of its own, so settings applied here do
// not reach other tests.
TEST(StandInSettings, AppliesEveryMemberGiven) {
    testsupport::TempDir dir;
    const std::string path = dir.write("standins.json", R"({
        "systemRoot": "/fixture",
        "systemFilesRoot": "/files/",
        "temporaryFilesPrefix": "/t/",
        "runtimeFilesPrefix": "/r/",
        "launchctl": ["/bin/launchctl", "--state-folder", "/s"],
        "su": "/usr/bin/su",
        "keychainFolder": "/k",
        "certificateBundle": "/roots.pem",
        "certificateFolder": "/cas",
        "proxiesFile": "/proxies.json",
        "macosVersion": "10.14",
        "preferredLanguages": ["de-DE", "en"],
        "openUrlsWith": ["/usr/bin/xdg-open"],
        "pasteboardFile": "/board.json",
        "screenLocked": true,
        "userDefaults": {"AppleInterfaceStyle": "Dark"},
        "controlSocket": true,
        "codeSigningIdentity": "00AB"
    })");
    // Nothing below means anything if the file was refused, so this ends the test on failure.
    ASSERT_TRUE(macos::applyStandInSettings(path));
    EXPECT_EQ(macos::systemRoot(), "/fixture");
    EXPECT_EQ(macos::systemFilesRoot(), "/files/");
    EXPECT_EQ(macos::temporaryFilesPrefix(), "/t/");
    EXPECT_EQ(macos::runtimeFilesPrefix(), "/r/");
    // The command is a list: the program first, then arguments that go with it.
    EXPECT_EQ(macos::launchctlCommand(), (std::vector<std::string>{"/bin/launchctl", "--state-folder", "/s"}));
    EXPECT_EQ(macos::suPath(), "/usr/bin/su");
    EXPECT_EQ(macos::keychainFolder(), "/k");
    EXPECT_EQ(macos::systemCertificateBundle(), "/roots.pem");
    EXPECT_EQ(macos::certificateFolder(), "/cas");
    EXPECT_EQ(macos::systemProxiesFile(), "/proxies.json");
    // A version of two parts is accepted, and the missing third part counts as 0.
    EXPECT_EQ(macos::systemVersion(), (macos::SystemVersion{10, 14, 0}));
    EXPECT_EQ(macos::preferredLanguages(), (std::vector<std::string>{"de-DE", "en"}));
    EXPECT_EQ(macos::urlOpenCommand(), std::vector<std::string>{"/usr/bin/xdg-open"});
    EXPECT_EQ(macos::pasteboardFile(), "/board.json");
    // The locked screen shows as a key present in the session dictionary; its value is not looked
    // at here.
    EXPECT_EQ(macos::copyCurrentSessionDictionary()->count(macos::kSessionScreenIsLockedKey), 1u);
    EXPECT_EQ(macos::userDefaultString("AppleInterfaceStyle").value_or(""), "Dark");
    EXPECT_TRUE(macos::controlSocketEnabled());
    // The identity is given as 00AB and comes back in lower case.
    EXPECT_EQ(macos::ownSigningIdentity(), "00ab");
}

TEST(StandInSettings, MissingFileKeepsDefaultsAndBrokenFileAppliesNothing) {
    testsupport::TempDir dir;
    // Taken from the running process instead of written out here, so the test does not depend on
    // what the default is.
    const std::string before = macos::temporaryFilesPrefix();
    // An absent file counts as success, since having no settings is a normal state.
    EXPECT_TRUE(macos::applyStandInSettings(dir.file("absent.json")));
    EXPECT_EQ(macos::temporaryFilesPrefix(), before);

    // From the third text on, a valid prefix of /x/ comes before one bad member: a wrong type, an
    // empty command, a version that is no number. Code that applied members while still reading
    // them would leave /x/ behind, so the whole file has to be checked before anything is set.
    for (const char* broken : {"not json", "[]", R"({"temporaryFilesPrefix": "/x/", "su": 5})",
                               R"({"temporaryFilesPrefix": "/x/", "launchctl": []})",
                               R"({"temporaryFilesPrefix": "/x/", "openUrlsWith": "/usr/bin/xdg-open"})",
                               R"({"temporaryFilesPrefix": "/x/", "macosVersion": "ten"})",
                               R"({"temporaryFilesPrefix": "/x/", "controlSocket": "yes"})",
                               R"({"temporaryFilesPrefix": "/x/", "userDefaults": {"AppleInterfaceStyle": 1}})"}) {
        EXPECT_FALSE(macos::applyStandInSettings(dir.write("broken.json", broken))) << broken;
        // The prefix is compared after every text, so a failure names the one that changed it
        // first.
        EXPECT_EQ(macos::temporaryFilesPrefix(), before) << broken;
    }
}

}  // namespace
