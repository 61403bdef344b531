/*
 * Checks the encrypted key/value store that keeps its entire content as one text under "Encrypted"
 * in a parameter stack. Each test opens a stack over a file in a temporary directory, then creates
 * a store on it from a host id and a salt. Writes go from the store through the stack to the file,
 * so a second stack on the same file sees them. The openssl helpers encrypt and decrypt with the
 * same material, which checks the stored form from outside and supplies malformed content for the
 * reading tests.
 */
#include "common/safestore/ISafeStore.h"

#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"

#include "support/NestedJson.h"
#include "support/OpensslSafeStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const std::string kHostId = "55178f5b19ee1751af9b3f575cd89b6b";
const std::string kSalt = "Zx8kQ2mN0pLr7TbY";

// Copies the characters one for one: the host id is used as its text, and its hex digits are not
// turned into byte values.
std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// One installation's writable parameter file, opened afresh by each stack as
// a new process would.
class SafeStoreTest : public testing::Test {
protected:
    // The false leaves the file writable; the last test passes true there and its writes fail.
    std::unique_ptr<common::Params> openParams() const {
        auto params = std::make_unique<common::Params>();
        params->addLayer(std::make_unique<common::JsonFileParams>(dir.file("unattended.json"), false), 2);
        return params;
    }

    // The store goes on reading and writing through params after creation, so params must outlive
    // it. The tests therefore declare params first, which destroys it last.
    std::unique_ptr<common::ISafeStore> openStore(common::IParams& params, const std::string& hostId = kHostId,
                                                  const std::string& salt = kSalt) const {
        return common::ISafeStore::create(params, bytes(hostId), bytes(salt));
    }

    // The stored form is checked by code other than ours.
    static std::string openssl(const std::string& direction, const std::string& input,
                               const std::string& hostId = kHostId, const std::string& salt = kSalt) {
        return testsupport::safeStoreWithOpenssl(direction, input, hostId, salt);
    }
    // The stored text has no line end of its own, so one is added for decoding. In the other
    // direction nothing is added, because an extra byte would become part of the encrypted
    // content.
    static std::string decryptWithOpenssl(const std::string& encrypted) { return openssl("-d", encrypted + "\n"); }
    static std::string encryptWithOpenssl(const std::string& plaintext) { return openssl("-e", plaintext); }

    testsupport::TempDir dir;
};

TEST_F(SafeStoreTest, AFreshInstallationHasNothing) {
    const auto params = openParams();
    const auto store = openStore(*params);
    EXPECT_TRUE(store->getKeys().empty());
    EXPECT_FALSE(store->hasValue("CredentialsStored"));
    EXPECT_EQ(store->getValue("CredentialsStored", "default"), "default");
    EXPECT_FALSE(store->isReadOnly());
    // Opening and reading leave the file without an entry; only a write creates it.
    EXPECT_FALSE(params->hasValue("Encrypted"));
}

TEST_F(SafeStoreTest, SurvivesBeingReopened) {
    {
        // The inner scope destroys both the store and its stack, so the values read below can only
        // have come from the file.
        const auto params = openParams();
        const auto store = openStore(*params);
        EXPECT_TRUE(store->setValue("CredentialsStored", "1"));
        EXPECT_TRUE(store->setValue("Username", "QQAAAA=="));
    }
    const auto params = openParams();
    const auto store = openStore(*params);
    EXPECT_EQ(store->getValue("CredentialsStored", ""), "1");
    // Keys are compared exactly: the lower-case spelling is a different key and yields the
    // default.
    EXPECT_EQ(store->getValue("credentialsstored", "exact keys"), "exact keys");
    EXPECT_EQ(store->getKeys(), (std::set<std::string>{"CredentialsStored", "Username"}));
}

TEST_F(SafeStoreTest, TheStoredFormIsReadableByOpenssl) {
    const auto params = openParams();
    const auto store = openStore(*params);
    ASSERT_TRUE(store->setValue("Username", "QQAAAA=="));
    ASSERT_TRUE(store->setValue("CredentialsStored", "1"));
    const std::string encrypted = params->getValue("Encrypted", "");
    // 41 bytes of plaintext pad to 48 bytes of ciphertext, 64 Base64 characters.
    EXPECT_EQ(encrypted.size(), 64u);
    // Username was set first but comes second, so members are written in key order and the text
    // does not depend on the order of the calls.
    EXPECT_EQ(decryptWithOpenssl(encrypted), R"({"CredentialsStored":"1","Username":"QQAAAA=="})");

    // The same content gives the same text: key and vector never change.
    const auto again = openStore(*params);
    EXPECT_TRUE(again->saveStore(store->loadStore()));
    EXPECT_EQ(params->getValue("Encrypted", ""), encrypted);

    // Clearing stores an encrypted empty object; it does not remove the entry.
    store->clear();
    EXPECT_EQ(decryptWithOpenssl(params->getValue("Encrypted", "")), "{}");
}

// Wrong key material is not reported as an error: the store just looks empty. The second case
// differs from the real salt in its last character only.
TEST_F(SafeStoreTest, OtherKeyMaterialReadsAsEmpty) {
    {
        const auto params = openParams();
        EXPECT_TRUE(openStore(*params)->setValue("CredentialsStored", "1"));
    }
    const struct {
        const char* name;
        std::string hostId;
        std::string salt;
    } cases[] = {
        {"another machine", "00000000000000000000000000000000", kSalt},
        {"another installation", kHostId, "Zx8kQ2mN0pLr7TbZ"},
    };
    // These stores only read, so every case meets the content written above unchanged.
    for (const auto& c : cases) {
        const auto params = openParams();
        const auto store = openStore(*params, c.hostId, c.salt);
        EXPECT_TRUE(store->getKeys().empty()) << c.name;
        EXPECT_FALSE(store->hasValue("CredentialsStored")) << c.name;
    }
    // A write with the new material replaces the old content.
    const auto params = openParams();
    const auto moved = openStore(*params, kHostId, "Zx8kQ2mN0pLr7TbZ");
    EXPECT_TRUE(moved->setValue("Username", "u"));
    EXPECT_EQ(moved->getKeys(), std::set<std::string>{"Username"});
    // The replacement works both ways: the original host id and salt can no longer read what is
    // there now.
    EXPECT_TRUE(openStore(*params)->getKeys().empty());
}

// Every failure on the way in, from Base64 through decryption to JSON, gives an empty map and no
// error. The cases built with encryptWithOpenssl decrypt properly, so it is the parsing of the
// plaintext that turns them down. One member of the wrong type is enough to reject the object.
TEST_F(SafeStoreTest, UnreadableContentReadsAsEmpty) {
    const struct {
        const char* name;
        std::string encrypted;
    } cases[] = {
        {"not Base64", "not base64 at all"},
        {"a lone Base64 character", "QUJDRA=X"},
        {"not a whole block", "QUJD"},
        {"blocks of garbage", "AAAAAAAAAAAAAAAAAAAAAA=="},
        {"not JSON", encryptWithOpenssl("CredentialsStored=1")},
        {"a member that is not a string", encryptWithOpenssl(R"({"CredentialsStored":1})")},
        {"not an object", encryptWithOpenssl(R"(["CredentialsStored"])")},
        {"nested too deeply", encryptWithOpenssl(testsupport::nestedObjects(testsupport::kOverflowingDepth))},
    };
    for (const auto& c : cases) {
        const auto params = openParams();
        // Asserted because a refused write would leave nothing stored, and the case would then
        // pass without testing its content.
        ASSERT_TRUE(params->setValue("Encrypted", c.encrypted)) << c.name;
        const auto store = openStore(*params);
        EXPECT_TRUE(store->loadStore().empty()) << c.name;
        EXPECT_EQ(store->getValue("CredentialsStored", "default"), "default") << c.name;
    }
    // And what openssl encrypts the same way reads fine.
    const auto params = openParams();
    params->setValue("Encrypted", encryptWithOpenssl(R"({"CredentialsStored":"1"})"));
    EXPECT_EQ(openStore(*params)->getValue("CredentialsStored", ""), "1");
}

TEST_F(SafeStoreTest, RemovalWritesOnlyWhenSomethingGoes) {
    const auto params = openParams();
    const auto store = openStore(*params);
    ASSERT_TRUE(store->setValue("CredentialsStored", "1"));
    ASSERT_TRUE(store->setValue("Password", "secret"));
    const std::string before = params->getValue("Encrypted", "");
    // The result tells whether the key was there: false for an absent one, with the stored text as
    // before, and true for one that was removed.
    EXPECT_FALSE(store->removeValue("Absent"));
    EXPECT_EQ(params->getValue("Encrypted", ""), before);
    EXPECT_TRUE(store->removeValue("Password"));
    EXPECT_EQ(store->getKeys(), std::set<std::string>{"CredentialsStored"});
}

TEST_F(SafeStoreTest, AStackThatRefusesWritesKeepsTheOldContent) {
    common::Params readOnly;
    readOnly.addLayer(std::make_unique<common::JsonFileParams>(dir.file("mandatory.json"), true), 0);
    const auto store = openStore(readOnly);
    // A refused write returns false and leaves no trace in the store either, so the value cannot
    // be seen as set when it was never saved.
    EXPECT_FALSE(store->setValue("CredentialsStored", "1"));
    EXPECT_FALSE(store->hasValue("CredentialsStored"));
}

}  // namespace
