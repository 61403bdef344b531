/*
 * Checks where the macOS connectivity object takes its proxy, proxy credentials and reachability
 * from. The fixture's make() puts a proxies file, a fake keychain and a fake reachability source
 * in place and builds the object on them; tests then query it, override its values or change the
 * reachability flags through the shared state. The last test replaces the fake reachability with a
 * real source in a network namespace and runs the loop on a thread of its own. There the order of
 * shutdown matters: the object goes first, on the loop's thread, then the loop is stopped and the
 * thread joined.
 */
#include "network/connectivity/NetworkConnectivityApple.h"

#include "support/NetworkNamespace.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/macos/FakeKeychain.h"
#include "support/macos/FakeNetworkReachability.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

#include <thread>

namespace network {
namespace {

using macos::KeychainProtocol;
using macos::KeychainStatus;

constexpr std::uint32_t kReachable = macos::kReachabilityFlagsReachable;
constexpr std::uint32_t kConnectionRequired = macos::kReachabilityFlagsConnectionRequired;

// One entry for the fake keychain. fetch is the status that reading its password gives; anything
// but Success makes that read fail although the item is found.
struct KeychainItem {
    std::string server;
    std::string account;
    std::string password;
    KeychainStatus fetch = KeychainStatus::Success;
};

class NetworkConnectivityTest : public testing::Test {
protected:
    // Builds an object on the given system state. Empty proxies means that no proxies file exists,
    // and flags without a value stand for reachability that cannot be read.
    std::shared_ptr<NetworkConnectivityApple> make(const std::string& proxies, const std::vector<KeychainItem>& items,
                                                   std::optional<std::uint32_t> flags = kReachable) {
        if (proxies.empty()) {
            // An earlier call in the same test may have written the file, so it has to go. If
            // there is none, remove fails and that does no harm.
            std::remove(_proxiesFile.c_str());
        } else {
            _dir.write("proxies.json", proxies);
        }
        testsupport::FakeKeychain keychain;
        for (const auto& item : items) {
            keychain.internetItems.push_back({{item.server, item.account, 0, KeychainProtocol::HTTPSProxy},
                                              item.password});
            if (item.fetch != KeychainStatus::Success) {
                // The failure is filed under the account name alone, so items that should fare
                // differently need different accounts.
                keychain.internetPasswordStatus[item.account] = item.fetch;
            }
        }
        // The fake source is moved into the object, so the test keeps this state to change flags
        // and see the unscheduling. Each call makes a new one, and _reachability then belongs to
        // the object made last.
        _reachability = std::make_shared<testsupport::FakeNetworkReachability::State>();
        _reachability->flags = flags;
        return std::make_shared<NetworkConnectivityApple>(
            keychain, std::make_unique<testsupport::FakeNetworkReachability>(_reachability), *_loop);
    }

    // The order of these members matters: the file path is built from the directory, and the
    // proxies setting from the path. They are destroyed in reverse, so the directory outlives the
    // setting that points into it.
    testsupport::TempDir _dir;
    std::string _proxiesFile = _dir.file("proxies.json");
    testsupport::ScopedSystemProxiesFile _proxies{_proxiesFile};
    // Objects get the loop by reference. It lives as long as the fixture, which outlasts the local
    // objects of a test body.
    std::unique_ptr<macos::IRunLoop> _loop = macos::IRunLoop::create();
    std::shared_ptr<testsupport::FakeNetworkReachability::State> _reachability;
};

TEST_F(NetworkConnectivityTest, TheSystemsHttpsProxyWithTheKeychainsCredentialsForItsHost) {
    const std::string enabled = R"({"HTTPSEnable": 1, "HTTPSProxy": "proxy.example", "HTTPSPort": 3128})";
    // Host and port come from the HTTPS keys, and those must be enabled. Port 40000 must survive
    // although it exceeds a signed 16-bit number, while 70000 exceeds 65535 and becomes 0 with the
    // host kept. Among items of the proxy's host a later one replaces an earlier one until a fetch
    // fails: with alice read, bob failing and carol behind him, the result is alice.
    const struct {
        const char* name;
        std::string proxies;
        std::vector<KeychainItem> items;
        std::string host;
        std::uint32_t port;
        std::string user;
        std::string password;
    } cases[] = {
        {"no proxy settings", "", {{"proxy.example", "u", "p"}}, "", 0, "", ""},
        {"https proxy off", R"({"HTTPSEnable": 0, "HTTPSProxy": "proxy.example", "HTTPSPort": 3128})",
         {{"proxy.example", "u", "p"}}, "", 0, "", ""},
        {"only a plain http proxy", R"({"HTTPEnable": 1, "HTTPProxy": "proxy.example", "HTTPPort": 3128})",
         {{"proxy.example", "u", "p"}}, "", 0, "", ""},
        {"no keychain item", enabled, {}, "proxy.example", 3128, "", ""},
        {"item for a host in other letter case", enabled, {{"Proxy.example", "u", "p"}}, "proxy.example", 3128, "",
         ""},
        {"port above 32767", R"({"HTTPSEnable": 1, "HTTPSProxy": "proxy.example", "HTTPSPort": 40000})", {},
         "proxy.example", 40000, "", ""},
        {"port out of range", R"({"HTTPSEnable": 1, "HTTPSProxy": "proxy.example", "HTTPSPort": 70000})", {},
         "proxy.example", 0, "", ""},
        {"items of other hosts are passed over", enabled,
         {{"other.example", "x", "y"}, {"proxy.example", "alice", "secret"}}, "proxy.example", 3128, "alice",
         "secret"},
        {"the last readable item wins", enabled, {{"proxy.example", "alice", "a"}, {"proxy.example", "bob", "b"}},
         "proxy.example", 3128, "bob", "b"},
        {"a failed fetch keeps the pair read before it", enabled,
         {{"proxy.example", "alice", "a"}, {"proxy.example", "bob", "b", KeychainStatus::IoError},
          {"proxy.example", "carol", "c"}},
         "proxy.example", 3128, "alice", "a"},
        {"a failed first fetch leaves no credentials", enabled,
         {{"proxy.example", "alice", "a", KeychainStatus::ItemNotFound}}, "proxy.example", 3128, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto connectivity = make(c.proxies, c.items);
        // Neither the scheme nor a loopback host changes the answer: both URLs get the same proxy.
        for (const char* url : {"https://backend.example/", "http://127.0.0.1/"}) {
            const URL proxy = connectivity->GetProxyForURL(url);
            EXPECT_EQ(proxy.host, c.host);
            EXPECT_EQ(proxy.port, c.port);
            EXPECT_TRUE(proxy.scheme.empty() && proxy.path.empty() && proxy.query.empty() && proxy.fragment.empty());
        }
        // Filled beforehand so that the check can tell an output set to empty from one left
        // untouched.
        std::string user = "unchanged";
        std::string password = "unchanged";
        connectivity->GetProxyCredentials(user, password);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

TEST_F(NetworkConnectivityTest, ASetProxyAndSetCredentialsOverrideTheSystemsUntilCleared) {
    const auto connectivity = make(R"({"HTTPSEnable": 1, "HTTPSProxy": "proxy.example", "HTTPSPort": 3128})",
                                   {{"proxy.example", "alice", "a"}});
    URL set;
    set.scheme = "http";
    set.host = "other-proxy.example";
    set.port = 8080;
    set.path = "/ignored";
    connectivity->SetProxy(set);
    // Turning the automatic proxy on must not displace the proxy set by hand.
    connectivity->SetAutomaticProxyEnabled(true);
    URL proxy = connectivity->GetProxyForURL("https://backend.example/");
    EXPECT_EQ(proxy.scheme, "http");
    EXPECT_EQ(proxy.host, "other-proxy.example");
    EXPECT_EQ(proxy.port, 8080u);
    // A proxy set by hand comes back with its scheme and path, whereas the system's fills in just
    // host and port.
    EXPECT_EQ(proxy.path, "/ignored");
    connectivity->SetProxy(URL());
    // An empty URL clears the override, and the system's proxy shows again.
    EXPECT_EQ(connectivity->GetProxyForURL("").host, "proxy.example");

    std::string user;
    std::string password;
    connectivity->SetProxyCredentials("bob", "b");
    connectivity->GetProxyCredentials(user, password);
    EXPECT_EQ(user + ":" + password, "bob:b");
    connectivity->SetProxyCredentials("", "");
    connectivity->GetProxyCredentials(user, password);
    // Clearing the credentials works differently from clearing the proxy: the result is empty, and
    // the keychain's alice does not come back.
    EXPECT_EQ(user + ":" + password, ":");
}

TEST_F(NetworkConnectivityTest, ReachableOnlyWithoutAConnectionRequiredAndWhileEnabled) {
    // The reachable flag alone is enough, but a required connection cancels it.
    const struct {
        std::optional<std::uint32_t> flags;
        bool reachable;
    } cases[] = {
        {kReachable, true},
        {0, false},
        {kReachable | kConnectionRequired, false},
        {std::nullopt, true},  // unreadable: counted as reachable
    };
    for (const auto& c : cases) {
        const auto connectivity = make("", {}, c.flags);
        // The 99 merely labels the case without flags in a failure message.
        EXPECT_EQ(connectivity->IsNetworkReachable(), c.reachable) << c.flags.value_or(99);
    }

    auto connectivity = make("", {});
    // The object was built with the reachable flag, so from here on the answers must follow
    // changes that arrive after construction.
    _reachability->change(0);
    EXPECT_FALSE(connectivity->IsNetworkReachable());
    _reachability->change(kReachable);
    EXPECT_TRUE(connectivity->IsNetworkReachable());
    connectivity->DisableNetworkConnectivity(true);
    // The flags still say reachable; the switch alone makes the answer false, and releasing it
    // brings the flags' answer back.
    EXPECT_FALSE(connectivity->IsNetworkReachable());
    connectivity->DisableNetworkConnectivity(false);
    EXPECT_TRUE(connectivity->IsNetworkReachable());

    const auto state = _reachability;
    const std::weak_ptr<NetworkConnectivityApple> weak = connectivity;
    EXPECT_FALSE(state->unscheduled);
    connectivity.reset();
    // The local pointer was the last owner. If the reachability callback or the loop held a strong
    // reference, the object would live on and this would fail.
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(state->unscheduled);
}

// The whole road on Linux: the default route of a namespace the test made
// decides, and its removal and return reach the object through the run loop.
TEST(NetworkConnectivity, FollowsTheDefaultRouteOfItsNetwork) {
    testsupport::NetworkNamespace ns;
    testsupport::TempDir dir;
    // Points the settings at a file that was not created, so the proxies of the machine running
    // the test play no part.
    testsupport::ScopedSystemProxiesFile noProxies(dir.file("none.json"));
    testsupport::FakeKeychain keychain;
    auto loop = macos::IRunLoop::create();
    // run() occupies its thread while the loop works, so it gets one of its own and the test goes
    // on here.
    std::thread loopThread([&] { loop->run(); });
    std::unique_ptr<macos::INetworkReachability> reachability;
    {
        // The block keeps the guard to the creation of the source, which has to happen inside the
        // namespace; the rest of the test runs outside it.
        testsupport::ScopedThreadNamespace inside(ns.path());
        reachability = macos::INetworkReachability::createForAnyAddress();
    }
    auto connectivity = std::make_shared<NetworkConnectivityApple>(keychain, std::move(reachability), *loop);
    EXPECT_TRUE(connectivity->IsNetworkReachable());
    ns.ip({"route", "del", "default"});
    // The route change is reported through the loop's thread some time after the command returns,
    // so the test waits instead of checking once.
    EXPECT_TRUE(testsupport::waitFor([&] { return !connectivity->IsNetworkReachable(); }));
    ns.ip({"route", "add", "default", "via", "10.9.0.2", "dev", "v0"});
    EXPECT_TRUE(testsupport::waitFor([&] { return connectivity->IsNetworkReachable(); }));
    // Goes on the loop's thread, so no change can reach it afterwards.
    loop->post([&] { connectivity.reset(); });
    EXPECT_TRUE(testsupport::waitFor([&] { return connectivity == nullptr; }));
    // The loop has to be stopped before the join, which would otherwise wait for a run() that does
    // not return.
    loop->stop();
    loopThread.join();
}

}  // namespace
}  // namespace network
