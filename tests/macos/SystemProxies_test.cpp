/*
 * Checks that proxy settings are read from a JSON file anew at each call: no file, or a document
 * that is not an object, gives no settings at all.
 */
#include "macos/SystemProxies.h"

#include "support/TempDir.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemProxies, ReadsTheDynamicStoreKeysAndLeavesOutWhatIsMissingOrMistyped) {
    testsupport::TempDir dir;
    testsupport::ScopedSystemProxiesFile scoped(dir.file("proxies.json"));
    EXPECT_FALSE(macos::copySystemProxies());
    dir.write("proxies.json", "[1]");
    EXPECT_FALSE(macos::copySystemProxies());

    dir.write("proxies.json", R"({"HTTPSEnable": 1, "HTTPSProxy": "proxy.example", "HTTPSPort": 40000,
                                  "HTTPEnable": "yes", "HTTPProxy": 7})");
    const auto proxies = macos::copySystemProxies();
    ASSERT_TRUE(proxies);
    EXPECT_EQ(proxies->https.enable, 1);
    EXPECT_EQ(proxies->https.host, "proxy.example");
    EXPECT_EQ(proxies->https.port, 40000);
    // A value of the wrong type is dropped on its own, like the absent port, and does not spoil
    // the settings beside it.
    EXPECT_FALSE(proxies->http.enable);
    EXPECT_FALSE(proxies->http.host);
    EXPECT_FALSE(proxies->http.port);
}

}  // namespace
