/*
 * Checks the host id, which is worked out from the machine's serial number, and the choice of an
 * interface language. The tests put a temporary folder in place of the system root or set the
 * preferred languages for a scope, so that the machine running them does not affect the results.
 */
#include "common/params/ComputerParams.h"

#include "support/OtherUser.h"
#include "support/RunProgram.h"
#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(ComputerParams, HostIdIsTheDigestOfTheSerialNumber) {
    const struct {
        const char* serial;  // nullptr: none readable
        const char* hostId;
    } cases[] = {
        // The serial is the machine id's first twelve digits in upper case,
        // "C02AB1ABCD5E".
        {"c02ab1abcd5e4f6a7b8c9d0e1f2a3b4c\n", "1270cc417d237d7ffeea0d3bb4a63bef"},
        {nullptr, "d41d8cd98f00b204e9800998ecf8427e"},  // the digest of nothing
    };
    for (const auto& c : cases) {
        testsupport::TempDir root;
        if (c.serial != nullptr) {
            root.write("etc/machine-id", c.serial);
        }
        // Has to live through the lookups below, and the file is written before it takes effect.
        // The parameter must agree with the static function under each spelling of the key.
        testsupport::ScopedSystemRoot scoped(root.path());
        EXPECT_EQ(common::ComputerParams::getEncryptionHostId(), c.hostId);
        const common::ComputerParams params;
        EXPECT_EQ(params.getValue("HostId", ""), c.hostId);
        EXPECT_EQ(params.getValue("hostid", ""), c.hostId);
        EXPECT_EQ(params.getValue("HOSTID", ""), c.hostId);
    }
}

// Only root may read the firmware's serial; a role of another user must still
// work out the same host id, or it could not read the secure store.
TEST(ComputerParams, RootAndAnotherUserGetTheSameHostId) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    }
    testsupport::TempDir root;
    const std::string serial = root.write("sys/class/dmi/id/product_serial", "C02XK1ABJG5J\n");
    // Only the owner can read this serial now, so the two runs do not have the same sources to
    // choose from.
    ASSERT_EQ(::chmod(serial.c_str(), 0400), 0);
    root.write("etc/machine-id", "c02ab1abcd5e4f6a7b8c9d0e1f2a3b4c\n");
    testsupport::openPathForOtherUsers(root.path());
    // Runs as a separate program, because the user is changed for a whole process.
    const std::vector<std::string> probe{std::string(QUILLON_BIN_DIR) + "/params_probe", "host-id", root.path()};

    std::string asRoot;
    std::string asOther;
    ASSERT_EQ(testsupport::runProgram(probe, &asRoot), 0);
    ASSERT_EQ(testsupport::runProgram(testsupport::asOtherUser(probe), &asOther), 0);
    // This is the digest that the test above expects for the same machine-id, so even root does
    // not use the firmware's serial when the two differ.
    EXPECT_EQ(asRoot, "1270cc417d237d7ffeea0d3bb4a63bef\n");
    EXPECT_EQ(asOther, asRoot);
}

// The root is empty here, yet the key exists. Unlike the command-line layer, this one refuses
// removals too.
TEST(ComputerParams, IsAReadOnlyLayerWithOneKey) {
    testsupport::TempDir root;
    testsupport::ScopedSystemRoot scoped(root.path());
    common::ComputerParams params;
    EXPECT_EQ(params.getKeys(), std::set<std::string>{"HostId"});
    EXPECT_TRUE(params.isReadOnly());
    EXPECT_FALSE(params.removeValue("HostId"));
    EXPECT_TRUE(params.hasValue("HostId"));
    EXPECT_EQ(params.getValue("Other", "default"), "default");
}

// The full tag in lower case comes first, pt-BR giving pt-br; then the language alone, fr-CA
// giving fr. With neither approved, as for pt-PT, the result is en.
TEST(ComputerParams, ChoosesAnApprovedLanguage) {
    const struct {
        std::vector<std::string> preferred;
        const char* expected;
    } cases[] = {
        {{"pt-BR", "de"}, "pt-br"}, {{"fr-CA"}, "fr"},     {{"pt-PT"}, "en"}, {{"de"}, "de"},
        {{"EN-GB"}, "en"},          {{"zh-Hans-CN"}, "en"}, {{"it"}, "it"},   {{}, "en"},
        {{""}, "en"},
    };
    for (const auto& c : cases) {
        testsupport::ScopedPreferredLanguages languages(c.preferred);
        EXPECT_EQ(common::ComputerParams::getCurrentLocale(), c.expected)
            << (c.preferred.empty() ? "(none)" : c.preferred.front());
    }
    EXPECT_TRUE(common::ComputerParams::isLanguageApproved("pt-br"));
    // Expects the lower-case form; the folding seen above is not done by this check.
    EXPECT_FALSE(common::ComputerParams::isLanguageApproved("pt-BR"));
    EXPECT_FALSE(common::ComputerParams::isLanguageApproved(""));
}

}  // namespace
