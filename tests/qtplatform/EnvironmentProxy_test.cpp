// The program uses no proxy variables: with http_proxy, https_proxy and
// all_proxy naming a recording peer, queries and web sockets go through the
// proxy of the system's settings (squid) or straight to their host, and the
// peer sees nothing.
#include "NetworkFixture.h"

#include "support/NginxServer.h"
#include "support/SquidProxy.h"
#include "support/StreamPeer.h"
#include "support/WebSocketPeer.h"

#include <cstdlib>

namespace {

using namespace qtplatformtest;

// Set before the platform exists, so nothing of it can have read the
// environment earlier; each test runs in a process of its own.
class ProxyVariables {
protected:
    ProxyVariables() {
        const std::string proxy = "http://127.0.0.1:" + std::to_string(recorder.port());
        for (const char* name : kNames) {
            ::setenv(name, proxy.c_str(), 1);
        }
    }
    ~ProxyVariables() {
        for (const char* name : kNames) {
            ::unsetenv(name);
        }
    }

    static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "all_proxy",
                                             "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
    testsupport::StreamPeer recorder{{"request", "close"}};
};

class EnvironmentProxyTest : public ProxyVariables, public NetworkTest {
protected:
    std::vector<std::string> get(const std::string& url) { return fetch(url).events; }

    testsupport::SquidProxy squid{{}, {kProxiedHost}};
    testsupport::NginxServer nginx{settings.server};
};

TEST_F(EnvironmentProxyTest, NoRequestReachesTheProxyOfTheEnvironmentWhileTheSystemsProxyServes) {
    nginx.write("hello.json", R"({"hello":"proxy"})");
    settings.setSystemProxy(squid.port());
    EXPECT_EQ(get(nginx.url("/hello.json", kProxiedHost)), std::vector<std::string>{"finished true"});
    // Plain HTTP goes through the system's proxy too (squid finds nothing there).
    EXPECT_EQ(get("http://" + std::string(kProxiedHost) + ":9/plain").back(), "finished false");

    testsupport::WebSocketPeer peer(settings.server);
    auto socket = platform->createWebSocket();
    bool connected = false;
    socket->setConnectedHandler([&](const std::string&, std::uint16_t, const std::string&, const std::string&) {
        connected = true;
    });
    socket->open("https://" + std::string(kProxiedHost) + ":" + std::to_string(peer.port()) + "/backend");
    ASSERT_TRUE(runUntil([&] { return connected; })) << logText();
    EXPECT_TRUE(peer.nextUpgrade());
    socket->close();

    // Without a system proxy the name is looked up directly, and fails.
    settings.setSystemProxy(0);
    const auto direct = get(nginx.url("/hello.json", kProxiedHost));
    EXPECT_EQ(direct.back(), "finished false");

    EXPECT_FALSE(recorder.readLine(std::chrono::milliseconds(300))) << "the environment's proxy was used";
}

}  // namespace
