/*
 * Seeds an in-memory parameter store, reads it through RebootParams, and checks that a write
 * through the same object lands in that store.
 */
#include "common/params/RebootParams.h"

#include "support/MemoryParams.h"

#include <gtest/gtest.h>

namespace {

TEST(RebootParamsTest, ReadsAndWritesItsKeys) {
    testsupport::MemoryParams params({{"InstallationId", "I-1"}, {"ChatUrl", "https://chat.example/c"},
                                      {"PinCode", "918273"}, {"Rebooted", "true"}});
    common::RebootParams reboot(params);
    EXPECT_TRUE(reboot.isRebooted());
    EXPECT_EQ(reboot.getInstallationId(), "I-1");
    EXPECT_EQ(reboot.getChatUrl(), "https://chat.example/c");
    EXPECT_EQ(reboot.getPINCode(), "918273");
    reboot.setRebooted(false);
    // Clearing the flag stores "0" and does not remove the key; reading accepts this form as well
    // as the seeded "true".
    EXPECT_EQ(params.values["Rebooted"], "0");
    EXPECT_FALSE(reboot.isRebooted());
}

}  // namespace
