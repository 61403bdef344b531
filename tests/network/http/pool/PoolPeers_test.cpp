/*
 * Runs the real connection pool against loopback peers, to check on actual sockets how requests
 * share, queue for and lose connections. Requests go in through a handle, the fixture polls the
 * event loop, and the callbacks record status, body and order of arrival. What the pool did is
 * then read from the other side: the scripted peer's lines, nginx's access log, or the pool's own
 * debug messages.
 */
#include "network/http/connection/HTTPConnectionFixture.h"
#include "network/http/pool/AsyncHTTPConnectionPool.h"
#include "network/http/pool/PoolConnectionHandle.h"

#include "support/LogCount.h"
#include "support/NginxServer.h"
#include "support/RecordingSink.h"

#include <map>

namespace network {
namespace {

// Ends after the status line, so headers and the blank line must still follow.
const std::string kOK = "HTTP/1.1 200 OK\r\n";

// Builds a peer script step whose Content-Length matches the body, 9 for "back home". The client
// can then tell where the answer ends while the connection stays open.
std::string answer(const std::string& body) {
    return "text:" + kOK + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The pool as the network factory makes it, on the polled loop of the
// socket tests, against loopback peers.
class PooledConnections : public HTTPConnectionTest {
protected:
    // A status of -1 with zero calls means that the callback has not run. Counting the calls
    // exposes a callback that runs twice.
    struct Result {
        int calls = 0;
        int status = -1;
        std::string body;
    };

    // Every callback's request number, in the order the callbacks ran.
    std::shared_ptr<Result> submit(PoolConnectionHandle& handle, const std::string& url, int number = 0) {
        // Shared with the callback, which may run inside Submit for a refused request or long
        // after this function has returned.
        auto result = std::make_shared<Result>();
        handle.Submit(url, [this, result, number](HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response) {
            ++result->calls;
            result->status = status;
            // A refused or failed request can come without a response, and the body then stays
            // empty.
            if (response) {
                result->body = testsupport::textOf(response->FetchBody());
            }
            _answered.push_back(number);
        });
        return result;
    }

    // Polls until the callback has run. On a timeout the test is marked as failed but goes on, and
    // the caller gets a status of -1.
    Result fetch(PoolConnectionHandle& handle, const std::string& url) {
        auto result = submit(handle, url);
        EXPECT_TRUE(poll([&] { return result->calls > 0; })) << url;
        return *result;
    }

    std::shared_ptr<AsyncHTTPConnectionPool> _pool =
        AsyncHTTPConnectionPool::create(_service, _context, _connectivity, _cookies);
    std::vector<int> _answered;
};

// The 70 requests split into 4 that run at once, 64 that wait and 2 that are refused.
TEST_F(PooledConnections, SeventyRequestsAtOnceUseFourConnectionsAndTheLastTwoAreRefused) {
    // A slow peer that serves its connections side by side and names, in
    // each answer, the connection it came on.
    std::vector<std::string> script;
    // One round for each of the 68 accepted requests. The sleep keeps the connections busy long
    // enough to overlap, and "ordinal" supplies the single body byte that the header announces.
    for (int i = 0; i < 68; ++i) {
        script.insert(script.end(), {"request", "sleep:40", "text:" + kOK + "Content-Length: 1\r\n\r\n", "ordinal"});
    }
    testsupport::StreamPeer peer(script, std::nullopt, "127.0.0.1", testsupport::StreamPeer::Serving::Concurrently);

    auto handle = _pool->CreateConnectionHandle();
    std::vector<std::shared_ptr<Result>> results;
    for (int number = 1; number <= 70; ++number) {
        results.push_back(submit(*handle, local(peer, "/" + std::to_string(number)), number));
    }
    // This turn of the loop settles the fate of all 70 requests, but no answer is back yet, so the
    // refused two alone have had their callback.
    _service->Poll();
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(results[i]->calls, i >= 68 ? 1 : 0) << "request " << i + 1;
    }
    EXPECT_EQ(results[68]->status, 1);
    EXPECT_EQ(results[69]->status, 1);

    // With 17 answers on each of four connections and 40 ms for each answer, this takes at least
    // about 0.7 seconds. The limit leaves room for a slow machine.
    ASSERT_TRUE(poll([&] { return _answered.size() == 70; }, std::chrono::seconds(30)));
    // Each connection took the waiting requests in the order they came.
    std::map<std::string, std::vector<int>> byConnection;
    // Request numbers start at 1 and indexes into results at 0. Going through the answers in
    // arrival order keeps each connection's list in that order too.
    for (const int number : _answered) {
        const Result& result = *results[number - 1];
        EXPECT_EQ(result.calls, 1) << number;
        if (number <= 68) {
            EXPECT_EQ(result.status, 200) << number;
            byConnection[result.body].push_back(number);
        }
    }
    ASSERT_EQ(byConnection.size(), 4u);
    std::vector<int> firsts;
    for (const auto& [connection, numbers] : byConnection) {
        firsts.push_back(numbers.front());
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "connection " << connection;
    }
    // The map is ordered by the peer's connection number, which need not follow the request order,
    // so the first requests are sorted before the comparison.
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(firsts, (std::vector<int>{1, 2, 3, 4}));

    std::size_t accepted = 0;
    std::size_t requested = 0;
    // Reads what the peer reported until it has been silent for 300 ms.
    while (const auto line = peer.readLine(std::chrono::milliseconds(300))) {
        accepted += *line == "ACCEPTED" ? 1 : 0;
        if (line->rfind("REQUEST GET /", 0) == 0) {
            ++requested;
            EXPECT_NE(line->find("| Connection: keep-alive |"), std::string::npos) << *line;
        }
    }
    EXPECT_EQ(accepted, 4u);
    // The two refused requests never reached the peer.
    EXPECT_EQ(requested, 68u);
}

TEST_F(PooledConnections, AConnectionThatARedirectTookElsewhereLeavesItsEndpoint) {
    // Declared before home, whose script needs this peer's port for its Location header.
    testsupport::StreamPeer elsewhere({"request", answer("moved here"), "waitclose"});
    // The first connection is left to be closed after the 302, and the second request is served on
    // the next one.
    testsupport::StreamPeer home({"request",
                                  "text:HTTP/1.1 302 Found\r\nLocation: " + local(elsewhere, "/there") +
                                      "\r\nContent-Length: 0\r\n\r\n",
                                  "waitclose", "next", "request", answer("back home"), "waitclose"});
    testsupport::LogCapture capture(common::ILogger::Level::Debug);
    auto handle = _pool->CreateConnectionHandle();
    const Result moved = fetch(*handle, local(home, "/first"));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, "moved here");

    // The next request for the first endpoint must not land on a socket
    // open to the other one.
    const Result again = fetch(*handle, local(home, "/second"));
    capture.stop();
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "back home");
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Debug,
                                       "Connection for endpoint 127.0.0.1:" + std::to_string(home.port()) +
                                           " will be removed because it is connected to another endpoint"),
              1u);
}

// The parameter chooses the transport: true serves over TLS with the fixture's certificate, false
// over plain HTTP. The /close location turns keep-alive off, which makes nginx close the
// connection after that answer.
class PooledAgainstNginx : public PooledConnections, public testing::WithParamInterface<bool> {
protected:
    PooledAgainstNginx()
        : _nginx(GetParam() ? std::optional<testsupport::TestCertificate>(_server) : std::nullopt,
                 R"(
    location = /hello { return 200 "hello"; }
    location = /close { keepalive_timeout 0; return 200 "closing"; }
)") {}

    std::string url(const std::string& path) const {
        return std::string(GetParam() ? "https" : "http") + "://127.0.0.1:" + std::to_string(_nginx.port()) + path;
    }

    testsupport::NginxServer _nginx;
};

// The requests alternate between two handles, so sharing a connection shows that it belongs to the
// pool and not to a handle.
TEST_P(PooledAgainstNginx, HandlesOneAfterAnotherShareAConnectionUntilTheServerClosesIt) {
    testsupport::LogCapture capture(common::ILogger::Level::Debug);
    auto first = _pool->CreateConnectionHandle();
    auto second = _pool->CreateConnectionHandle();
    EXPECT_EQ(fetch(*first, url("/hello")).body, "hello");
    EXPECT_EQ(fetch(*second, url("/hello")).body, "hello");
    EXPECT_EQ(fetch(*first, url("/close")).body, "closing");
    EXPECT_EQ(fetch(*second, url("/hello")).body, "hello");
    capture.stop();

    // The access log gives each entry's connection and its position on that connection: the first
    // three are requests 1, 2 and 3 on one connection, and the fourth needs a new one.
    const auto log = _nginx.waitForAccessEntries(4);
    ASSERT_EQ(log.size(), 4u) << _nginx.errorLog();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].connection, log[0].connection);
        EXPECT_EQ(log[i].request, i + 1);
    }
    EXPECT_NE(log[3].connection, log[0].connection);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Debug,
                                       "Connection for endpoint 127.0.0.1:" + std::to_string(_nginx.port()) +
                                           " will be removed because it was closed"),
              1u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTLS, PooledAgainstNginx, testing::Bool());

}  // namespace
}  // namespace network
