/*
 * Exercises ICredentialStorage over a fake keychain, first in memory with scripted failures and
 * then in a folder shared with a second program. A save deletes the label's old item and then adds
 * the new one; a load reads the account first and the data after it. Text crosses the interface as
 * wide strings and lies in the keychain as UTF-8.
 */
#include "common/credentialstorage/ICredentialStorage.h"

#include "macos/Keychain.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/macos/FakeKeychain.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace {

using common::credentialstorage::ICredentialStorage;
using common::credentialstorage::kProxyCredentialsLabel;
using macos::KeychainStatus;

TEST(CredentialStorage, ASaveReplacesTheLabelsItem) {
    auto keychain = std::make_shared<testsupport::FakeKeychain>();
    const auto storage = ICredentialStorage::create(keychain);
    EXPECT_TRUE(storage->saveCredentials(kProxyCredentialsLabel, L"first", L"one"));
    // The last two characters take two and four bytes in UTF-8: U+00FC becomes C3 BC and U+1F511
    // becomes F0 9F 94 91, so narrowing them to single bytes would fail below.
    EXPECT_TRUE(storage->saveCredentials(kProxyCredentialsLabel, L"second", L"zwei \u00fc\U0001F511"));
    ASSERT_EQ(keychain->items.size(), 1u);
    EXPECT_EQ(keychain->items[0].label, "com.Kelvoro.Quillon.ProxyCredentials");
    EXPECT_EQ(keychain->items[0].account, "second");
    EXPECT_EQ(keychain->items[0].data, "zwei \xC3\xBC\xF0\x9F\x94\x91");  // UTF-8

    std::wstring account;
    std::wstring password;
    EXPECT_TRUE(storage->loadCredentials(kProxyCredentialsLabel, account, password));
    EXPECT_EQ(account, L"second");
    EXPECT_EQ(password, L"zwei \u00fc\U0001F511");
}

TEST(CredentialStorage, ReportsTheKeychainsFailures) {
    const struct {
        const char* name;
        std::optional<KeychainStatus> deleteStatus;
        std::optional<KeychainStatus> addStatus;
        bool saved;
    } saves[] = {
        {"no old item", KeychainStatus::ItemNotFound, std::nullopt, true},
        {"delete fails", KeychainStatus::IoError, std::nullopt, false},
        {"add fails", std::nullopt, KeychainStatus::IoError, false},
    };
    for (const auto& c : saves) {
        auto keychain = std::make_shared<testsupport::FakeKeychain>();
        keychain->deleteStatus = c.deleteStatus;
        keychain->addStatus = c.addStatus;
        // Two calls mean a delete and then an add, so a missing old item counts as success, while
        // IoError ends the save after one call.
        EXPECT_EQ(ICredentialStorage::create(keychain)->saveCredentials(L"label", L"user", L"pw"), c.saved) << c.name;
        // Nothing is added after a failed delete.
        EXPECT_EQ(keychain->calls.size(), c.deleteStatus == KeychainStatus::IoError ? 1u : 2u) << c.name;
    }

    const struct {
        const char* name;
        // Account and data are separate reads. When the second fails, the load returns false but
        // has already written the account: the middle row ends with L"user" and an unchanged
        // password, so callers must go by the result and not by the strings.
        std::optional<KeychainStatus> findAccount;
        std::optional<KeychainStatus> findData;
        bool loaded;
        const wchar_t* account;
        const wchar_t* password;
    } loads[] = {
        {"no item", KeychainStatus::ItemNotFound, std::nullopt, false, L"unchanged", L"unchanged"},
        {"data unreadable", std::nullopt, KeychainStatus::IoError, false, L"user", L"unchanged"},
        {"both readable", std::nullopt, std::nullopt, true, L"user", L"pw"},
    };
    for (const auto& c : loads) {
        auto keychain = std::make_shared<testsupport::FakeKeychain>();
        keychain->items.push_back({"label", "user", "pw"});
        keychain->findAccountStatus = c.findAccount;
        keychain->findDataStatus = c.findData;
        // Start values that differ from the stored ones, to tell an output left alone from one
        // written.
        std::wstring account = L"unchanged";
        std::wstring password = L"unchanged";
        EXPECT_EQ(ICredentialStorage::create(keychain)->loadCredentials(L"label", account, password), c.loaded)
            << c.name;
        EXPECT_EQ(account, c.account) << c.name;
        EXPECT_EQ(password, c.password) << c.name;
    }
}

// The service saves the proxy credentials; the logger process, another
// process of the same installation, loads them.
TEST(CredentialStorage, CredentialsSavedByOneProcessAreLoadedByAnother) {
    testsupport::TempDir dir;
    const std::string folder = dir.file("keychain");
    const std::string probe = std::string(QUILLON_BIN_DIR) + "/params_probe";
    const std::string label = "com.Kelvoro.Quillon.ProxyCredentials";

    // The probe runs in its own process and saves first, so the load below depends on what lies in
    // the folder and not on this process's memory.
    ASSERT_EQ(testsupport::runProgram({probe, "keychain-save", folder, label, "proxy user", "p\u00e4ss word"}), 0);
    {
        // In force until the block ends; create() without an argument is called inside it so that
        // it uses this folder.
        testsupport::ScopedKeychainFolder scoped(folder);
        const auto storage = ICredentialStorage::create();
        std::wstring account;
        std::wstring password;
        ASSERT_TRUE(storage->loadCredentials(kProxyCredentialsLabel, account, password));
        EXPECT_EQ(account, L"proxy user");
        EXPECT_EQ(password, L"p\u00e4ss word");

        // And the other way round, replacing the item.
        ASSERT_TRUE(storage->saveCredentials(kProxyCredentialsLabel, L"second", L"pw2"));
    }
    std::string output;
    ASSERT_EQ(testsupport::runProgram({probe, "keychain-load", folder, label}, &output), 0);
    EXPECT_EQ(output, "second\npw2\n");

    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat status {};
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        // 0600 lets the owner read and write and shuts out group and others.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << entry.path();
    }
    std::string missing;
    // A label without an item must give a failing exit code, not an empty result with code 0.
    EXPECT_NE(testsupport::runProgram({probe, "keychain-load", folder, "no.such.label"}, &missing), 0);
}

}  // namespace
