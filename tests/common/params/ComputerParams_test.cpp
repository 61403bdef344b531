#include "common/params/ComputerParams.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(ComputerParams, HostIdIsTheDigestOfTheSerialNumber) {
    const struct {
        const char* serial;  // nullptr: none readable
        const char* hostId;
    } cases[] = {
        {"C02XK1ABJG5J\n", "55178f5b19ee1751af9b3f575cd89b6b"},
        {nullptr, "d41d8cd98f00b204e9800998ecf8427e"},  // the digest of nothing
    };
    for (const auto& c : cases) {
        testsupport::TempDir root;
        if (c.serial != nullptr) {
            root.write("sys/class/dmi/id/product_serial", c.serial);
        }
        testsupport::ScopedSystemRoot scoped(root.path());
        EXPECT_EQ(common::ComputerParams::getEncryptionHostId(), c.hostId);
        const common::ComputerParams params;
        EXPECT_EQ(params.getValue("HostId", ""), c.hostId);
        EXPECT_EQ(params.getValue("hostid", ""), c.hostId);
        EXPECT_EQ(params.getValue("HOSTID", ""), c.hostId);
    }
}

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
    EXPECT_FALSE(common::ComputerParams::isLanguageApproved("pt-BR"));
    EXPECT_FALSE(common::ComputerParams::isLanguageApproved(""));
}

}  // namespace
