/*
 * Runs the keychain against folders made for the test and checks both what it answers and what it
 * leaves on disk. Each test points the settings at its folder first and then creates an IKeychain.
 * Generic passwords go to one file per label, named by the label in hexadecimal, while internet
 * passwords share internet.items. The files are the only state that one keychain object hands to
 * the next, so several tests read, write or damage them directly.
 */
#include "macos/Keychain.h"

#include "support/FileFacts.h"
#include "support/FlockRival.h"
#include "support/TempDir.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

using macos::KeychainStatus;

// Returns the permission bits together with set-id and sticky bits. A path that cannot be read
// gives 0, so a missing file fails a comparison with 0600 or 0700 without a check of its own.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(Keychain, KeepsGenericPasswordsPerLabelAndAccount) {
    testsupport::TempDir dir;
    const std::string folder = dir.file("state/keychain");
    testsupport::ScopedKeychainFolder scoped(folder);
    const auto keychain = macos::IKeychain::create();

    // Start values that no item holds: a lookup that finds nothing has to leave its output
    // argument as it was.
    std::string account = "unchanged";
    std::string data = "unchanged";
    EXPECT_EQ(keychain->findGenericPasswordAccount("label", account), KeychainStatus::ItemNotFound);
    EXPECT_EQ(keychain->deleteGenericPasswords("label"), KeychainStatus::ItemNotFound);
    EXPECT_EQ(account, "unchanged");

    // The length is given because the text holds a zero byte: 4 + 1 + 4 + 1 + 12 = 22. Without it
    // the string would end after "pass" and the round trip would prove little.
    const std::string binary("pass\0word\n with blanks", 22);
    EXPECT_EQ(keychain->addGenericPassword("label", "first user", binary), KeychainStatus::Success);
    // Label and account alone decide what is a duplicate, so different data does not help. The
    // refused "again" is not stored either: the lookup below still gives the first data.
    EXPECT_EQ(keychain->addGenericPassword("label", "first user", "again"), KeychainStatus::DuplicateItem);
    EXPECT_EQ(keychain->addGenericPassword("label", "second", "2"), KeychainStatus::Success);
    EXPECT_EQ(keychain->addGenericPassword("other", "x", "y"), KeychainStatus::Success);

    // Two accounts now share the label, and a lookup by label alone answers with the one added
    // first.
    EXPECT_EQ(keychain->findGenericPasswordAccount("label", account), KeychainStatus::Success);
    EXPECT_EQ(account, "first user");
    EXPECT_EQ(keychain->findGenericPasswordData("label", data), KeychainStatus::Success);
    EXPECT_EQ(data, binary);

    // One delete takes both accounts of the label, while the item under "other" stays.
    EXPECT_EQ(keychain->deleteGenericPasswords("label"), KeychainStatus::Success);
    EXPECT_EQ(keychain->findGenericPasswordData("label", data), KeychainStatus::ItemNotFound);
    EXPECT_EQ(keychain->findGenericPasswordData("other", data), KeychainStatus::Success);
    EXPECT_EQ(data, "y");

    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/6f74686572.items"), 0600u);  // "other" in hexadecimal
    EXPECT_EQ(keychain->addGenericPassword("", "a", "b"), KeychainStatus::InvalidParameter);
    // A label of 121 characters is refused as a parameter, just like an empty one, and not
    // reported as an I/O failure.
    EXPECT_EQ(keychain->addGenericPassword(std::string(121, 'l'), "a", "b"), KeychainStatus::InvalidParameter);
}

TEST(Keychain, KeepsEmptyAccountsAndSecrets) {
    testsupport::TempDir dir;
    testsupport::ScopedKeychainFolder scoped(dir.path());
    const struct {
        const char* label;
        const char* account;
        const char* data;
    } cases[] = {
        {"no account", "", "secret"},
        {"no secret", "user", ""},
        {"neither", "", ""},
    };
    // The cases share one folder, so each has its own label, and what one case stores is not a
    // duplicate for the next.
    for (const auto& c : cases) {
        const auto keychain = macos::IKeychain::create();
        ASSERT_EQ(keychain->addGenericPassword(c.label, c.account, c.data), KeychainStatus::Success) << c.label;
        // With these start values an empty result shows that the lookup wrote an empty string, not
        // that it wrote nothing.
        std::string account = "unchanged";
        std::string data = "unchanged";
        EXPECT_EQ(keychain->findGenericPasswordAccount(c.label, account), KeychainStatus::Success) << c.label;
        EXPECT_EQ(account, c.account) << c.label;
        EXPECT_EQ(keychain->findGenericPasswordData(c.label, data), KeychainStatus::Success) << c.label;
        EXPECT_EQ(data, c.data) << c.label;
        // An empty account still counts as an account when duplicates are looked for.
        EXPECT_EQ(keychain->addGenericPassword(c.label, c.account, "again"), KeychainStatus::DuplicateItem) << c.label;
    }
}

TEST(Keychain, FilesArePrivateWhateverTheUmask) {
    testsupport::TempDir dir;
    testsupport::ScopedKeychainFolder scoped(dir.path());
    // With no umask to take bits away, 0600 can only come from the mode the keychain itself asks
    // for. The umask belongs to the whole process, so it is put back before the first assertion
    // that could leave the test.
    const mode_t previous = ::umask(0);
    const auto status = macos::IKeychain::create()->addGenericPassword("label", "a", "secret");
    ::umask(previous);
    ASSERT_EQ(status, KeychainStatus::Success);
    EXPECT_EQ(modeOf(dir.file("6c6162656c.items")), 0600u);
    // Writers lock the folder itself: no lock file of its own to keep private.
    EXPECT_FALSE(testsupport::fileExists(dir.file(".lock")));
}

// What a keychain folder holds from before stays readable and writable: item
// files as they were stored, and the lock file that writers used to lock.
TEST(Keychain, ItemsStoredBeforeStayAndALeftoverLockFileIsHarmless) {
    testsupport::TempDir dir;
    testsupport::ScopedKeychainFolder scoped(dir.path());
    // "label": "old user" with "old secret", each field in hexadecimal.
    dir.write("6c6162656c.items", "6f6c642075736572 6f6c6420736563726574\n");
    dir.write(".lock", "");
    const auto keychain = macos::IKeychain::create();
    std::string account;
    std::string data;
    EXPECT_EQ(keychain->findGenericPasswordAccount("label", account), KeychainStatus::Success);
    EXPECT_EQ(account, "old user");
    EXPECT_EQ(keychain->findGenericPasswordData("label", data), KeychainStatus::Success);
    EXPECT_EQ(data, "old secret");
    EXPECT_EQ(keychain->addGenericPassword("label", "new user", "new"), KeychainStatus::Success);
    // The add keeps the old line byte for byte and puts its own after it: account, blank, data,
    // newline. "new" becomes 6e 65 77.
    EXPECT_EQ(testsupport::readFile(dir.file("6c6162656c.items")),
              "6f6c642075736572 6f6c6420736563726574\n6e65772075736572 6e6577\n");
    // The delete covers the old item and the new one alike, but leaves the lock file in place.
    EXPECT_EQ(keychain->deleteGenericPasswords("label"), KeychainStatus::Success);
    EXPECT_EQ(keychain->findGenericPasswordData("label", data), KeychainStatus::ItemNotFound);
    EXPECT_TRUE(testsupport::fileExists(dir.file(".lock")));
}

// The roles' processes change one keychain folder: a change waits while a
// writer of another process holds the folder.
TEST(Keychain, AChangeWaitsForAWriterOfAnotherProcess) {
    testsupport::TempDir dir;
    testsupport::ScopedKeychainFolder scoped(dir.path());
    const auto keychain = macos::IKeychain::create();
    // Stored beforehand so that the delete below has an item to remove and can end with Success.
    ASSERT_EQ(keychain->addGenericPassword("gone", "a", "b"), KeychainStatus::Success);
    const struct {
        const char* change;
        std::function<KeychainStatus()> run;
    } changes[] = {
        {"add", [&] { return keychain->addGenericPassword("label", "user", "secret"); }},
        {"add internet", [&] { return keychain->addInternetPassword({"proxy.example", "alice", 3128,
                                                                      macos::KeychainProtocol::HTTPSProxy}, "s"); }},
        {"delete", [&] { return keychain->deleteGenericPasswords("gone"); }},
    };
    for (const auto& c : changes) {
        // Starts as a failure, so a change that never ran cannot pass for a successful one.
        KeychainStatus status = KeychainStatus::IoError;
        EXPECT_TRUE(testsupport::waitsWhileAnotherProcessHolds(dir.path(), [&] { status = c.run(); })) << c.change;
        EXPECT_EQ(status, KeychainStatus::Success) << c.change;
    }
}

TEST(Keychain, ADamagedItemFileIsAnError) {
    testsupport::TempDir dir;
    testsupport::ScopedKeychainFolder scoped(dir.path());
    dir.write("6c6162656c.items", "not hex at all\n");
    const auto keychain = macos::IKeychain::create();
    std::string account;
    EXPECT_EQ(keychain->findGenericPasswordAccount("label", account), KeychainStatus::IoError);
    // The add fails too, so an unreadable file is not taken for an empty one and overwritten.
    EXPECT_EQ(keychain->addGenericPassword("label", "a", "b"), KeychainStatus::IoError);
    // A save deletes first, which clears the damage.
    EXPECT_EQ(keychain->deleteGenericPasswords("label"), KeychainStatus::Success);
    EXPECT_EQ(keychain->addGenericPassword("label", "a", "b"), KeychainStatus::Success);
}

TEST(Keychain, KeepsInternetPasswordsPerServerAccountPortAndProtocol) {
    testsupport::TempDir dir;
    testsupport::ScopedKeychainFolder scoped(dir.path());
    const auto proxy = macos::KeychainProtocol::HTTPSProxy;
    // A second protocol value, needed to show that searches keep protocols apart.
    const auto other = static_cast<macos::KeychainProtocol>(0x68747470);  // 'http'
    {
        // This keychain is gone at the end of the block, so what the second one finds below must
        // have come from the file.
        const auto keychain = macos::IKeychain::create();
        std::vector<macos::InternetPasswordAttributes> found;
        EXPECT_EQ(keychain->findInternetPasswordAttributes(proxy, found), KeychainStatus::ItemNotFound);
        EXPECT_EQ(keychain->addInternetPassword({"proxy.example", "alice", 3128, proxy}, "first secret"),
                  KeychainStatus::Success);
        EXPECT_EQ(keychain->addInternetPassword({"proxy.example", "alice", 3128, proxy}, "again"),
                  KeychainStatus::DuplicateItem);
        EXPECT_EQ(keychain->addInternetPassword({"web.example", "carol", 80, other}, "web"), KeychainStatus::Success);
        // Port 0 can be stored like another port. The data again holds a zero byte, hence the
        // explicit length of 4.
        EXPECT_EQ(keychain->addInternetPassword({"proxy.example", "bob", 0, proxy}, std::string("b\0 b", 4)),
                  KeychainStatus::Success);
    }
    const auto keychain = macos::IKeychain::create();
    std::vector<macos::InternetPasswordAttributes> found;
    ASSERT_EQ(keychain->findInternetPasswordAttributes(proxy, found), KeychainStatus::Success);
    // Of four adds one was a duplicate and one has the other protocol, which leaves alice and bob,
    // in the order they were added.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].server, "proxy.example");
    EXPECT_EQ(found[0].account, "alice");
    EXPECT_EQ(found[0].port, 3128);
    EXPECT_EQ(found[1].account, "bob");

    std::string data = "unchanged";
    // Port 0 in a search matches whatever port is stored: alice was added with 3128 and is found.
    // A port other than 0 has to be equal, so 8080 below finds nothing.
    EXPECT_EQ(keychain->findInternetPassword("proxy.example", "alice", 0, proxy, data), KeychainStatus::Success);
    EXPECT_EQ(data, "first secret");
    EXPECT_EQ(keychain->findInternetPassword("proxy.example", "bob", 0, proxy, data), KeychainStatus::Success);
    EXPECT_EQ(data, std::string("b\0 b", 4));
    // Reset so that the three misses that follow can be seen to leave it alone. They differ from
    // the stored item in port, in the case of the server name and in protocol.
    data = "unchanged";
    EXPECT_EQ(keychain->findInternetPassword("proxy.example", "alice", 8080, proxy, data), KeychainStatus::ItemNotFound);
    EXPECT_EQ(keychain->findInternetPassword("Proxy.example", "alice", 0, proxy, data), KeychainStatus::ItemNotFound);
    EXPECT_EQ(keychain->findInternetPassword("proxy.example", "alice", 0, other, data), KeychainStatus::ItemNotFound);
    EXPECT_EQ(data, "unchanged");
    EXPECT_EQ(modeOf(dir.file("internet.items")), 0600u);
}

}  // namespace
