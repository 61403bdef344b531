// Proxy credentials end to end: HTTP queries through squid with basic
// authentication, the user asked once, the answer kept in the keychain and
// offered at the next challenge, also by the next process.
#include "NetworkFixture.h"

#include "support/NginxServer.h"
#include "support/SquidProxy.h"

#include <sys/wait.h>

namespace {

using namespace qtplatformtest;

const char* const kLabel = "com.Kelvoro.Quillon.ProxyCredentials";

struct Accepted {
    std::string host;
    std::uint16_t port;
    std::string user;
    std::string password;
};

class ProxyCredentialsTest : public NetworkTest {
protected:
    ProxyCredentialsTest() {
        settings.setSystemProxy(squid.port());
        nginx.write("hello.json", R"({"hello":"proxy"})");
        // Told on the Qt thread, inside the challenge.
        platform->setProxyCredentialsRequestedHandler([this](const std::string& proxy) {
            std::lock_guard<std::mutex> lock(_mutex);
            _requested.push_back(proxy);
        });
        platform->setProxyCredentialsAcceptedHandler(
            [this](const std::string& host, std::uint16_t port, const std::string& user, const std::string& password) {
                accepted.push_back({host, port, user, password});
            });
    }

    // "finished true", or the error and "finished false".
    std::vector<std::string> get(const std::string& url) {
        const Fetched fetched = fetch(url);
        if (fetched.events == std::vector<std::string>{"finished true"}) {
            EXPECT_EQ(fetched.body, R"({"hello":"proxy"})");
        }
        return fetched.events;
    }
    std::vector<std::string> requested() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requested;
    }
    std::string proxied(const std::string& path) const { return nginx.url(path, kProxiedHost); }
    std::string proxyText() const { return "127.0.0.1 : " + std::to_string(squid.port()); }

    testsupport::SquidProxy squid{{{"alice", "s3cret"}}, {kProxiedHost}};
    testsupport::NginxServer nginx{settings.server};
    std::vector<Accepted> accepted;

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _requested;
};

TEST_F(ProxyCredentialsTest, TheUsersAnswerIsKeptOfferedAtTheNextChallengeAndServesTheNextProcess) {
    const std::vector<std::string> refused{"error ProxyAuthenticationRequiredError", "finished false"};
    EXPECT_EQ(get(proxied("/hello.json")), refused);
    EXPECT_EQ(requested(), std::vector<std::string>{proxyText()});
    // While the user is being asked, a challenge gets nothing.
    EXPECT_EQ(get(proxied("/hello.json")), refused);
    EXPECT_EQ(requested().size(), 1u);
    EXPECT_TRUE(logged("[ default ] proxy credentials already requested"));

    // The answer comes back through a web socket, as the backend connection
    // hands it on.
    auto socket = platform->createWebSocket();
    socket->setProxyCredentials(L"alice", L"s3cret");
    std::string account;
    ASSERT_EQ(macos::IKeychain::create()->findGenericPasswordAccount(kLabel, account), macos::KeychainStatus::Success);
    EXPECT_EQ(account, "alice");

    EXPECT_EQ(get(proxied("/hello.json")), std::vector<std::string>{"finished true"});
    ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
    EXPECT_EQ(accepted[0].host, "127.0.0.1");
    EXPECT_EQ(accepted[0].port, squid.port());
    EXPECT_EQ(accepted[0].user, "alice");
    EXPECT_EQ(accepted[0].password, "s3cret");
    EXPECT_EQ(get(proxied("/hello.json")), std::vector<std::string>{"finished true"});
    runFor(300ms);
    EXPECT_EQ(accepted.size(), 1u);
    EXPECT_EQ(requested().size(), 1u);
    socket.reset();

    // The next process finds the credentials in the keychain and offers them
    // at the first challenge, without asking the user.
    const std::string log = folder.file("proxy_client.log");
    testsupport::Subprocess client({std::string(QUILLON_BIN_DIR) + "/../tests/proxy_client",
                                    settings.writeStandIns(folder), proxied("/hello.json"), log});
    const auto status = client.wait(60s);
    const std::string text = testsupport::readFile(log);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << text;
    EXPECT_NE(text.find("[ default ] trying to authenticate with cached credentials"), std::string::npos) << text;
    EXPECT_EQ(text.find("the user is asked"), std::string::npos) << text;
}

// Success away from the proxy says nothing about credentials it refused.
TEST_F(ProxyCredentialsTest, ADirectSuccessDoesNotAcceptRefusedCredentials) {
    platform->createWebSocket()->setProxyCredentials(L"alice", L"wrong");
    // Loopback addresses are never proxied: this one goes direct.
    const std::string direct = nginx.url("/hello.json", "127.0.0.1");
    EXPECT_EQ(get(proxied("/hello.json")),
              (std::vector<std::string>{"error ProxyAuthenticationRequiredError", "finished false"}));
    EXPECT_TRUE(logged("[ default ] trying to authenticate with cached credentials"));
    EXPECT_EQ(requested(), std::vector<std::string>{proxyText()});
    EXPECT_EQ(get(direct), std::vector<std::string>{"finished true"});
    runFor(300ms);
    EXPECT_TRUE(accepted.empty());
}

}  // namespace
