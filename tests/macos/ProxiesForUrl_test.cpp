/*
 * Checks which proxy is chosen for a URL from the system proxy settings, which a scoped override
 * takes from a JSON file in a temporary folder. Each case rewrites that file and asks the same
 * object again, then compares the answer as one line of text. A setting that is off or incomplete
 * must lead to a direct connection.
 */
#include "macos/ProxiesForUrl.h"

#include "support/TempDir.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

namespace {

// Gives each proxy as type, host, port and a semicolon, so a direct connection with no host and
// port 0 reads "none :0;". The enum value indexes the names, so their order must follow that of
// the enum.
std::string describe(const std::vector<macos::ProxyForUrl>& proxies) {
    std::string text;
    for (const auto& proxy : proxies) {
        static const char* names[] = {"none", "http", "https", "socks"};
        text += std::string(names[static_cast<int>(proxy.type)]) + " " + proxy.host + ":" +
                std::to_string(proxy.port) + ";";
    }
    return text;
}

TEST(ProxiesForUrl, TheSchemesSettingNamesTheProxyWhenItIsOnAndComplete) {
    testsupport::TempDir dir;
    testsupport::ScopedSystemProxiesFile scoped(dir.file("proxies.json"));
    const auto proxies = macos::IProxiesForUrl::create();
    // The file does not exist yet, which counts as no proxy.
    EXPECT_EQ(describe(proxies->proxiesForUrl("https://example.com/")), "none :0;");

    struct Case {
        const char* settings;
        const char* url;
        const char* expected;
    };
    // An upper-case scheme still matches, wss takes the HTTPS proxy, and ftp gets none from it. An
    // empty host, a missing port and 70000, above the highest port 65535, each make the setting
    // incomplete.
    const Case cases[] = {
        {R"({"HTTPSEnable": 1, "HTTPSProxy": "secure.proxy", "HTTPSPort": 3129,
             "HTTPEnable": 1, "HTTPProxy": "plain.proxy", "HTTPPort": 3128})",
         "HTTPS://example.com/", "https secure.proxy:3129;"},
        {R"({"HTTPSEnable": 1, "HTTPSProxy": "secure.proxy", "HTTPSPort": 3129,
             "HTTPEnable": 1, "HTTPProxy": "plain.proxy", "HTTPPort": 3128})",
         "http://example.com/", "http plain.proxy:3128;"},
        {R"({"HTTPSEnable": 1, "HTTPSProxy": "secure.proxy", "HTTPSPort": 3129})", "wss://example.com/",
         "https secure.proxy:3129;"},
        {R"({"HTTPSEnable": 1, "HTTPSProxy": "secure.proxy", "HTTPSPort": 3129})", "ftp://example.com/",
         "none :0;"},
        {R"({"HTTPSEnable": 0, "HTTPSProxy": "secure.proxy", "HTTPSPort": 3129})", "https://example.com/",
         "none :0;"},
        {R"({"HTTPSEnable": 1, "HTTPSProxy": "", "HTTPSPort": 3129})", "https://example.com/", "none :0;"},
        {R"({"HTTPSEnable": 1, "HTTPSProxy": "secure.proxy", "HTTPSPort": 70000})", "https://example.com/",
         "none :0;"},
        {R"({"HTTPSEnable": 1, "HTTPSProxy": "secure.proxy"})", "https://example.com/", "none :0;"},
    };
    for (const Case& c : cases) {
        // The object was created before any of these files, so it must answer from the current
        // contents and not from what it read earlier.
        dir.write("proxies.json", c.settings);
        EXPECT_EQ(describe(proxies->proxiesForUrl(c.url)), c.expected) << c.settings << " " << c.url;
    }
}

}  // namespace
