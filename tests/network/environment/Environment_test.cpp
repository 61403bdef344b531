/*
 * Fetches pages over TLS from a local nginx through the environment's HTTP handles and checks that
 * handles of one factory share their cookies. Each test starts a server with the fixture's
 * certificate, takes handles from factory() and passes them to get(), which submits a request and
 * polls the event loop until the callback has filled in a result. An /echo location returns the
 * Cookie header it received, so cookies are judged by what reached the server.
 */
#include "network/environment/EnvironmentFixture.h"

#include "network/cookies/HTTPCookieStore.h"
#include "network/http/IHTTPConnection.h"
#include "network/url/URL.h"

#include "support/ByteBufferText.h"
#include "support/NginxServer.h"

namespace extension {
namespace {

struct Fetched {
    int calls = 0;
    int status = -1;
    std::string body;
};

class PolledEnvironment : public EnvironmentTest {
protected:
    Fetched get(network::IHTTPConnection& connection, const std::string& url) {
        // Shared with the callback: if the poll times out and get() returns, a late answer still
        // writes to live memory.
        auto fetched = std::make_shared<Fetched>();
        connection.Submit(url, [fetched](network::HTTPStatusCode status,
                                         std::unique_ptr<network::IHTTPResponse> response) {
            ++fetched->calls;
            fetched->status = status;
            // Without a response the body stays empty, but the status and the call are still
            // recorded.
            if (response) {
                fetched->body = testsupport::textOf(response->FetchBody());
            }
        });
        // Nothing runs but in a poll.
        EXPECT_EQ(fetched->calls, 0);
        EXPECT_TRUE(poll([&] { return fetched->calls > 0; })) << url;
        return *fetched;
    }
};

TEST_F(PolledEnvironment, DrivesAnHttpsGetThroughAPoolHandleToNginx) {
    testsupport::NginxServer nginx(_server);
    nginx.write("hello.txt", "hello over TLS");

    const auto connection = factory()->CreateHTTPConnection();
    const Fetched fetched = get(*connection, nginx.url("/hello.txt"));
    EXPECT_EQ(fetched.status, 200) << nginx.errorLog();
    EXPECT_EQ(fetched.body, "hello over TLS");
    // get() stops polling once calls is above 0, so this catches a second callback only within
    // that same poll.
    EXPECT_EQ(fetched.calls, 1);
}

TEST_F(PolledEnvironment, TwoHandlesShareTheFactorysCookieStore) {
    testsupport::NginxServer nginx(_server, R"(
        location = /set { add_header Set-Cookie "visit=42; Path=/"; return 200 "set"; }
        location = /echo { return 200 "cookies: $http_cookie"; })");

    const auto first = factory()->CreateHTTPConnection();
    const auto second = factory()->CreateHTTPConnection();
    ASSERT_NE(first, second);

    // A cookie the server set on one handle's answer goes with the other's
    // request, and so does one set through a handle directly.
    EXPECT_EQ(get(*first, nginx.url("/set")).status, 200) << nginx.errorLog();
    second->SetCookie("flavour=plain; Domain=localhost; Path=/");
    const Fetched echoed = get(*second, nginx.url("/echo"));
    // Both cookies have the path /, so the one stored earlier, visit, is expected first.
    EXPECT_EQ(echoed.body, "cookies: visit=42; flavour=plain");

    network::URL url;
    network::ParseURL(nginx.url("/"), url);
    EXPECT_EQ(factory()->GetCookieStore()->Get(url), "visit=42; flavour=plain");
}

// A server deletes its cookie with Max-Age=0 (the Expires it also names
// would still be in the future): the next request goes without it.
TEST_F(PolledEnvironment, ACookieTheServerEndsWithMaxAgeZeroIsNotSentAgain) {
    testsupport::NginxServer nginx(_server, R"(
        location = /set { add_header Set-Cookie "visit=42; Path=/"; return 200 "set"; }
        location = /forget {
            add_header Set-Cookie "visit=gone; Path=/; Max-Age=0; Expires=Fri, 01 Jan 2100 00:00:00 GMT";
            return 200 "forgotten";
        }
        location = /echo { return 200 "cookies: $http_cookie"; })");
    const auto connection = factory()->CreateHTTPConnection();
    EXPECT_EQ(get(*connection, nginx.url("/set")).status, 200) << nginx.errorLog();
    // Proves the cookie was stored; otherwise the empty echo at the end would pass even if no
    // cookie were ever kept.
    EXPECT_EQ(get(*connection, nginx.url("/echo")).body, "cookies: visit=42");
    EXPECT_EQ(get(*connection, nginx.url("/forget")).status, 200);
    // Had Max-Age been ignored, this would read visit=gone.
    EXPECT_EQ(get(*connection, nginx.url("/echo")).body, "cookies: ");
}

}  // namespace
}  // namespace extension
