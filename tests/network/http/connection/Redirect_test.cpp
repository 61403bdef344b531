/*
 * Checks which redirects AsyncHTTPConnection follows itself and which it hands to the caller,
 * using peers whose scripts hold the 3xx answers. Each test looks from both sides: at the outcome
 * of the callback, and in most tests at the requests the peer reports, which show the method,
 * headers and body that were sent on. A script may offer more exchanges than expected, so that a
 * redirect followed by mistake would be noticed.
 */
#include "HTTPConnectionFixture.h"

namespace network {
namespace {

// locationLine brings its own line end, and an empty one leaves the header out. The length of 0
// ends the answer without closing, so the next request can use the same connection.
std::string redirect(int status, const std::string& locationLine) {
    return "text:HTTP/1.1 " + std::to_string(status) + " Moved\r\n" + locationLine + "Content-Length: 0\r\n\r\n";
}

std::string answer(const std::string& body) {
    return "text:HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using Redirects = HTTPConnectionTest;

TEST_F(Redirects, ALocationIsResolvedAgainstTheRequestOrTheAnswerIsDelivered) {
    // The locations are resolved against /dir/page?x=1. "next?a=1" replaces "page" and the old
    // query, "../up" climbs out of /dir, and "?b=2" keeps the path and changes the query alone.
    // The remaining rows expect the 3xx itself, including a 308 whose Location would be usable.
    const struct {
        const char* name;
        int status;
        std::string locationLine;
        // The request line that follows, or empty when the 3xx is delivered.
        std::string followedBy;
    } cases[] = {
        {"relative path and query", 302, "Location: next?a=1\r\n", "GET /dir/next?a=1 HTTP/1.1"},
        {"dot segments", 301, "Location: ../up\r\n", "GET /up HTTP/1.1"},
        {"query only", 307, "Location: ?b=2\r\n", "GET /dir/page?b=2 HTTP/1.1"},
        {"no Location", 302, "", ""},
        {"empty Location", 302, "Location: \r\n", ""},
        {"user information", 302, "Location: http://u@127.0.0.1/x\r\n", ""},
        {"bytes no URL holds", 302, "Location: /a b\r\n", ""},
        {"308", 308, "Location: /x\r\n", ""},
    };
    for (const auto& c : cases) {
        testsupport::StreamPeer peer({"request", redirect(c.status, c.locationLine), "request", answer("there"),
                                      "waitclose"});
        auto connection = owned(true);
        const Outcome outcome = fetch(*connection, local(peer, "/dir/page?x=1"));
        EXPECT_EQ(outcome.calls, 1) << c.name;
        // Where the 3xx is delivered no second request comes and this waits out its time, hence
        // the short one.
        const auto seen = requests(peer, 2, std::chrono::milliseconds(300));
        if (c.followedBy.empty()) {
            EXPECT_EQ(outcome.status, c.status) << c.name;
            EXPECT_EQ(seen.size(), 1u) << c.name;
        } else {
            EXPECT_EQ(outcome.status, 200) << c.name;
            EXPECT_EQ(outcome.body, "there") << c.name;
            ASSERT_EQ(seen.size(), 2u) << c.name;
            // The " |" that ends the request line in the report makes the whole line match, not
            // just its beginning.
            EXPECT_EQ(seen[1].rfind(c.followedBy + " |", 0), 0u) << c.name << ": " << seen[1];
        }
    }
}

TEST_F(Redirects, A303TurnsIntoAGetWithoutBodyWhileA307SendsTheSameAgain) {
    // One peer serves both chains, so the reports are in this order: POST /form, GET /seen, POST
    // /form2, POST /kept. The redirected requests are at 1 and 3.
    testsupport::StreamPeer peer({"request", redirect(303, "Location: /seen\r\n"), "request", answer("done"),
                                  "request", redirect(307, "Location: /kept\r\n"), "request", answer("done"),
                                  "waitclose"});
    auto connection = owned(true);
    EXPECT_EQ(fetch(*connection, local(peer, "/form"), request("POST", "payload")).body, "done");
    EXPECT_EQ(fetch(*connection, local(peer, "/form2"), request("POST", "payload")).body, "done");
    const auto seen = requests(peer, 4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].rfind("GET /seen HTTP/1.1 |", 0), 0u) << seen[1];
    EXPECT_FALSE(contains(seen[1], "Content-Length")) << seen[1];
    // The report ends in the body, so finding " BODY " as its last six characters means the body
    // was empty.
    EXPECT_EQ(seen[1].substr(seen[1].size() - 6), " BODY ") << seen[1];
    EXPECT_EQ(seen[3].rfind("POST /kept HTTP/1.1 |", 0), 0u) << seen[3];
    // "payload" has 7 bytes; the " |" keeps a longer number that starts with 7 from matching.
    EXPECT_TRUE(contains(seen[3], "Content-Length: 7 |")) << seen[3];
    EXPECT_EQ(seen[3].substr(seen[3].size() - 13), " BODY payload") << seen[3];
}

// Redirects on the same endpoint are followed one after another; once one
// leads to another endpoint, what that endpoint answers goes to the caller,
// a further redirect included.
TEST_F(Redirects, ToAnotherHostCredentialsStayBehindAndItsRedirectIsDelivered) {
    // Created first because its port goes into the script of the other peer. Its second exchange
    // is there to catch a client that follows /last.
    testsupport::StreamPeer other({"request", redirect(302, "Location: /last\r\n"), "request", answer("never"),
                                   "waitclose"});
    // Both peers run on this machine, but the name localhost and the other port make the target a
    // different endpoint from 127.0.0.1.
    testsupport::StreamPeer first(
        {"request", redirect(302, "Location: /same\r\n"), "request",
         redirect(301, "Location: http://localhost:" + std::to_string(other.port()) + "/elsewhere\r\n"), "waitclose"});
    auto connection = owned(true);
    auto made = request();
    made->AddHeader("Authorization", "Bearer tok");
    made->AddHeader("X-Plain", "kept");
    const Outcome outcome = fetch(*connection, local(first, "/start"), made);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.header("Location"), "/last");

    const auto atFirst = requests(first, 2);
    ASSERT_EQ(atFirst.size(), 2u);
    EXPECT_TRUE(contains(atFirst[1], "GET /same HTTP/1.1 |")) << atFirst[1];
    // The header is dropped at the change of endpoint, not at the first redirect: /same still
    // receives it.
    EXPECT_TRUE(contains(atFirst[1], "Authorization: Bearer tok")) << atFirst[1];
    const auto atOther = requests(other, 2, std::chrono::milliseconds(300));
    ASSERT_EQ(atOther.size(), 1u);
    EXPECT_TRUE(contains(atOther[0], "GET /elsewhere HTTP/1.1 | Host: localhost:")) << atOther[0];
    EXPECT_FALSE(contains(atOther[0], "Authorization")) << atOther[0];
    EXPECT_TRUE(contains(atOther[0], "X-Plain: kept")) << atOther[0];
}

// An answer that closes the connection leaves the redirect on the same
// endpoint: it is followed over a new connection.
TEST_F(Redirects, ARedirectThatClosesTheConnectionIsFollowedOnTheSameEndpoint) {
    // The answer says Connection: close although the client keeps connections alive, so /next
    // cannot go over the old connection. The script therefore has the peer close and go on to the
    // next one.
    testsupport::StreamPeer peer({"request",
                                  "text:HTTP/1.1 302 Moved\r\nLocation: /next\r\nConnection: close\r\n"
                                  "Content-Length: 0\r\n\r\n",
                                  "close", "next", "request", answer("there"), "waitclose"});
    auto connection = owned(true);
    const Outcome outcome = fetch(*connection, local(peer, "/start"));
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "there");
}

TEST_F(Redirects, FromHttpsToHttpTheAnswerIsDelivered) {
    // No peer is set up at the target. Following the redirect could not produce the 302 and the
    // untouched Location expected below.
    testsupport::StreamPeer peer({"request", redirect(302, "Location: http://127.0.0.1:9/plain\r\n"), "waitclose"},
                                 tls());
    auto connection = owned(true);
    const Outcome outcome = fetch(*connection, local(peer, "/", "https"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.header("Location"), "http://127.0.0.1:9/plain");
}

TEST_F(Redirects, OnASuppliedSocketOnlyTheSameEndpointIsFollowed) {
    testsupport::StreamPeer other({"request", answer("never"), "waitclose"});
    testsupport::StreamPeer peer(
        {"request", redirect(302, "Location: /again\r\n"), "request",
         redirect(302, "Location: http://127.0.0.1:" + std::to_string(other.port()) + "/\r\n"), "waitclose"});
    // The test connects the socket itself and hands it over, so this connection is built without
    // the service, proxy settings and cookies that owned() passes.
    auto socket = makeSocket();
    ASSERT_EQ(connect(*socket, "127.0.0.1", peer.port(), false), Code::Success);
    auto supplied = std::make_shared<AsyncHTTPConnection>(socket, false);
    const Outcome outcome = fetch(*supplied, local(peer, "/start"));
    EXPECT_EQ(outcome.calls, 1);
    // Unlike with an owned connection, the caller gets neither the 302 nor an answer from the
    // other endpoint, but a status below 100.
    EXPECT_EQ(outcome.status, 1);
    // /start and /again both arrived, so the first redirect was followed on the supplied socket.
    EXPECT_EQ(requests(peer, 2).size(), 2u);
    // The other peer has had no connection so far, so a single accepted one would show that the
    // second redirect was followed.
    EXPECT_FALSE(acceptsAgain(other));
}

}  // namespace
}  // namespace network
