/*
 * Runs the connection against a real nginx, with and without TLS, and compares what the callback
 * received with the access log of the server. The fixture starts a server for each test, so log
 * entries count from that test's first request. Tests write files that the prefix locations serve,
 * and the connection and request numbers in the log show whether a connection was reused.
 */
#include "HTTPConnectionFixture.h"

#include "support/GzipText.h"
#include "support/NginxServer.h"

namespace network {
namespace {

// Every location the tests ask nginx for.
std::string serverDirectives() {
    // The exact locations answer by themselves, while /gz/, /packed/ and /ssi/ serve files the
    // tests write. /packed/ merely labels its files as gzip, so they have to be compressed
    // beforehand; /gz/ leaves the compression to nginx.
    std::string directives = R"(
    location = /hello { return 200 "hello"; }
    location = /set { add_header Set-Cookie "flavour=oat; Path=/"; return 200 "set"; }
    location = /echo { return 200 "cookie=$http_cookie"; }
    location = /close { keepalive_timeout 0; return 200 "closing"; }
    location /gz/ { default_type text/plain; gzip on; gzip_types text/plain; gzip_min_length 1; }
    location /packed/ { default_type application/octet-stream; add_header Content-Encoding gzip; }
    location /ssi/ { default_type text/plain; ssi on; ssi_types *; }
    location = /hop7 { return 200 "end"; }
)";
    // Six redirects, /hop1 to /hop2 up to /hop6 to /hop7: one more than the connection follows.
    for (int hop = 1; hop <= 6; ++hop) {
        directives += "    location = /hop" + std::to_string(hop) + " { return 302 /hop" + std::to_string(hop + 1) +
                      "; }\n";
    }
    return directives;
}

std::string longText(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        // The numbers differ from line to line but are the same in each run: 0, 7919, 15838, and
        // for i = 13, 102947 % 100003 = 2944. A lost or swapped piece of the body therefore shows
        // up in the comparison.
        text += "line " + std::to_string(i * 7919 % 100003) + " of a text that nginx compresses or cuts in chunks\n";
    }
    return text;
}

class AgainstNginx : public HTTPConnectionTest, public testing::WithParamInterface<bool> {
protected:
    // The certificate decides whether nginx speaks TLS, and url() picks the scheme from the same
    // parameter; the two have to stay in step.
    AgainstNginx()
        : _nginx(GetParam() ? std::optional<testsupport::TestCertificate>(_server) : std::nullopt,
                 serverDirectives()) {}

    std::string url(const std::string& path) const {
        return std::string(GetParam() ? "https" : "http") + "://127.0.0.1:" + std::to_string(_nginx.port()) + path;
    }

    testsupport::NginxServer _nginx;
};

TEST_P(AgainstNginx, KeepsTheConnectionUntilTheServerClosesIt) {
    auto connection = owned(true);
    for (int i = 0; i < 3; ++i) {
        const Outcome outcome = fetch(*connection, url("/hello"));
        EXPECT_EQ(outcome.status, 200);
        EXPECT_EQ(outcome.body, "hello");
    }
    // This location has a keepalive_timeout of 0, so nginx closes the connection after the answer
    // although the client wants to keep it.
    EXPECT_EQ(fetch(*connection, url("/close")).body, "closing");
    EXPECT_FALSE(connection->HasSocket());
    EXPECT_EQ(fetch(*connection, url("/hello")).body, "hello");

    // The entry of a request may be written after its answer has arrived, hence the wait instead
    // of a plain read.
    const auto log = _nginx.waitForAccessEntries(5);
    ASSERT_EQ(log.size(), 5u) << _nginx.errorLog();
    // The three greetings and /close share one connection as its requests 1 to 4; the fifth
    // request is the first on a new one.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].connection, log[0].connection);
        EXPECT_EQ(log[i].request, i + 1);
    }
    EXPECT_NE(log[4].connection, log[0].connection);
    EXPECT_EQ(log[4].request, 1u);
}

TEST_P(AgainstNginx, FollowsFiveRedirectsAndDeliversTheSixth) {
    // Without keep-alive every answer closes the connection: each hop
    // connects anew and the chain still goes on.
    auto connection = owned(false);
    const Outcome outcome = fetch(*connection, url("/hop1"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, 302);
    // nginx expands the path given to return into an absolute URL, so the whole URL is expected.
    EXPECT_EQ(outcome.header("Location"), url("/hop7"));
    const auto log = _nginx.waitForAccessEntries(6);
    // /hop1 and the five redirects followed make six requests. The answer of /hop6 goes to the
    // caller, and /hop7 is not asked for.
    ASSERT_EQ(log.size(), 6u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].uri, "/hop" + std::to_string(i + 1));
    }
}

TEST_P(AgainstNginx, SendsBackTheCookieItWasGiven) {
    auto connection = owned(true);
    EXPECT_EQ(fetch(*connection, url("/set")).body, "set");
    EXPECT_EQ(fetch(*connection, url("/echo")).body, "cookie=flavour=oat");
}

TEST_P(AgainstNginx, DecodesGzipAndChunkedBodies) {
    const std::string text = longText(3000);
    _nginx.write("gz/text.txt", text);
    _nginx.write("ssi/text.txt", text);
    auto connection = owned(true);

    auto gzip = request();
    // nginx compresses only for a client that accepts gzip. The header still says gzip afterwards,
    // while the body is already decoded.
    gzip->AddHeader("Accept-Encoding", "gzip");
    const Outcome compressed = fetch(*connection, url("/gz/text.txt"), gzip);
    EXPECT_EQ(compressed.status, 200);
    EXPECT_EQ(compressed.header("Content-Encoding"), "gzip");
    EXPECT_EQ(compressed.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(compressed.body, text);

    const Outcome chunked = fetch(*connection, url("/ssi/text.txt"));
    EXPECT_EQ(chunked.status, 200);
    EXPECT_EQ(chunked.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(chunked.body, text);
    // The second request went over the same connection, so the first chunked body was read exactly
    // to its end.
    EXPECT_EQ(_nginx.waitForAccessEntries(2).back().connection, _nginx.accessEntries().front().connection);
}

TEST_P(AgainstNginx, RefusesAGzipBodyThatDecodesPastTheBodyLimit) {
    // About 8 KiB on the wire, 8 MiB once decoded.
    const std::size_t limit = 1 << 20;
    // The limit is on the decoded size: this file is far below it on the wire and eight times
    // above it once decoded.
    _nginx.write("packed/bomb", testsupport::gzipOf(std::string(8 * limit, '\0')));
    _nginx.write("packed/fits", testsupport::gzipOf(std::string(limit, 'a')));

    auto connection = owned(true);
    connection->SetMaxBodySize(limit);
    const Outcome bomb = fetch(*connection, url("/packed/bomb"));
    EXPECT_EQ(bomb.calls, 1);
    EXPECT_EQ(bomb.status, HTTPStatusCode::TransferFailed);
    EXPECT_EQ(bomb.response, nullptr);
    // A body that decodes to the limit itself is delivered.
    const Outcome fits = fetch(*connection, url("/packed/fits"));
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.body, std::string(limit, 'a'));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTLS, AgainstNginx, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "Plain"; });

}  // namespace
}  // namespace network
