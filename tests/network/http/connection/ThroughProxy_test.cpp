/*
 * Fetches a file from nginx through a squid that wants a password, twice on one connection object:
 * without credentials, expecting 407, and then with them, expecting the file.
 */
#include "HTTPConnectionFixture.h"

#include "support/NginxServer.h"
#include "support/SquidProxy.h"

namespace network {
namespace {

// Requests to nginx over TLS through squid, the proxy the connectivity names.
TEST_F(HTTPConnectionTest, ThroughAnAuthenticatingProxyTheAnswerComesWithCredentialsAnd407Without) {
    testsupport::SquidProxy squid({{"bob", "right"}}, {"localhost"});
    testsupport::NginxServer nginx(_server);
    nginx.write("file.txt", "through squid");
    useProxy(squid.port());

    auto connection = owned();
    const auto refused = fetch(*connection, nginx.url("/file.txt"));
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(refused.status, 407);
    // A refusal by the proxy gives the caller a status but no response object.
    EXPECT_EQ(refused.response, nullptr);

    _connectivity->SetProxyCredentials("bob", "right");
    const auto answered = fetch(*connection, nginx.url("/file.txt"));
    EXPECT_EQ(answered.calls, 1);
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.body, "through squid");
    // One entry for two fetches: the refused one never got past squid.
    ASSERT_EQ(nginx.waitForAccessEntries(1).size(), 1u);
}

}  // namespace
}  // namespace network
