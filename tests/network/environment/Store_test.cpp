/*
 * Checks that the User and Machine domains keep separate values, while within one domain the
 * secure and ordinary calls work on the same entries.
 */
#include "network/environment/NonPersistentStore.h"

#include <gtest/gtest.h>

namespace extension {
namespace {

TEST(NonPersistentStore, TwoDomainsShareSecureAndOrdinarySettingsAndIgnoreOtherDomains) {
    NonPersistentStore store;
    ISettingsStore& settings = store;
    // A name never saved reads as an empty string, not as an error.
    EXPECT_EQ(settings.LoadSetting(ISettingsStore::User, "never"), "");
    EXPECT_FALSE(settings.HasSecureSetting(ISettingsStore::User, "never"));

    settings.SaveSecureSetting(ISettingsStore::User, "token", "t0ken");
    EXPECT_EQ(settings.LoadSetting(ISettingsStore::User, "token"), "t0ken");
    EXPECT_EQ(settings.LoadSetting(ISettingsStore::Machine, "token"), "");

    settings.SaveSetting(ISettingsStore::Machine, "name", "first");
    settings.SaveSetting(ISettingsStore::Machine, "name", "second");
    // Saved twice by the ordinary call and read by the secure one: the later value replaces the
    // earlier.
    EXPECT_EQ(settings.LoadSecureSetting(ISettingsStore::Machine, "name"), "second");
    EXPECT_TRUE(settings.HasSecureSetting(ISettingsStore::Machine, "name"));

    // Present but empty reads as no secure setting.
    settings.SaveSetting(ISettingsStore::User, "empty", "");
    EXPECT_FALSE(settings.HasSecureSetting(ISettingsStore::User, "empty"));

    for (const int domain : {-1, 2}) {
        settings.SaveSetting(domain, "other", "value");
        settings.SaveSecureSetting(domain, "other", "value");
        EXPECT_EQ(settings.LoadSetting(domain, "other"), "") << domain;
        EXPECT_FALSE(settings.HasSecureSetting(domain, "other")) << domain;
    }
    // Shows that the saves to -1 and 2 did not land in a real domain, as they would if the number
    // were clamped to the nearest one.
    EXPECT_EQ(settings.LoadSetting(ISettingsStore::User, "other"), "");
    EXPECT_EQ(settings.LoadSetting(ISettingsStore::Machine, "other"), "");
}

}  // namespace
}  // namespace extension
