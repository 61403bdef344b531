/*
 * Drives an HTTP connection against a scripted peer on the loopback address and checks when its
 * socket is reused, retried, closed or left to its owner. A test lists the peer's steps, sends
 * requests through fetch() or submit(), then compares the outcome with the lines the peer reports.
 * Those lines are consumed as they are read, so the order of requests(), waitForDone() and
 * acceptsAgain() matters. Further tests cover URLs that are refused, aborts, the turn of the event
 * loop in which a submission runs, and secrets in the log.
 */
#include "HTTPConnectionFixture.h"

#include "common/util/Hex.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"

namespace network {
namespace {

const std::string kOK = "HTTP/1.1 200 OK\r\n";

// Builds a peer step that sends a complete answer. For "one" it gives "text:HTTP/1.1 200 OK", a
// Content-Length of 3, the blank line and the body. It has no Connection header, so by the
// HTTP/1.1 default the connection may be kept.
std::string answer(const std::string& body) {
    return "text:" + kOK + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads the peer's lines until the end of the current connection's script.
void waitForDone(testsupport::StreamPeer& peer) {
    // Lines before DONE are dropped, the accept of the current connection among them, so a later
    // acceptsAgain() sees just the connections that follow. When no further line comes, the loop
    // ends and the test fails.
    while (const auto line = peer.readLine()) {
        if (*line == "DONE") {
            return;
        }
    }
    ADD_FAILURE() << "the peer did not finish its connection";
}

using HTTPConnection = HTTPConnectionTest;

TEST_F(HTTPConnection, AnOpenSocketIsReusedForTheSameEndpoint) {
    testsupport::StreamPeer peer({"request", answer("one"), "request", answer("two"), "waitclose"});
    auto connection = owned(true);
    EXPECT_EQ(fetch(*connection, local(peer, "/1")).body, "one");
    const Outcome second = fetch(*connection, local(peer, "/2"));
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, "two");
    const auto seen = requests(peer, 2);
    ASSERT_EQ(seen.size(), 2u);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test. The peer reports a request on one line, with bars where the line ends were.
    EXPECT_EQ(seen[1].rfind("GET /2 HTTP/1.1 | Host: 127.0.0.1:" + std::to_string(peer.port()) +
                                " | Accept: */* | Connection: keep-alive | BODY ",
                            0),
              0u)
        << seen[1];
    // requests() has already read past the first accept, so even one more would mean that the
    // second request opened its own connection.
    EXPECT_FALSE(acceptsAgain(peer));
}

TEST_F(HTTPConnection, ALargeBodyLeavesTheSocketAtTheNextAnswer) {
    // Read past its head in large reads, the body takes exactly its length, so
    // the next answer on the kept connection is read whole.
    const std::size_t length = (std::size_t(1) << 20) + 1;
    // The first four body bytes travel with the head and the rest follows in a separate step, so
    // the body has to be joined from what was read along with the head and from later reads.
    testsupport::StreamPeer peer({"request",
                                  "text:" + kOK + "Content-Length: " + std::to_string(length) + "\r\n\r\n0123",
                                  "send:" + std::to_string(length - 4), "request", answer("next"), "waitclose"});
    auto connection = owned(true);
    const Outcome first = fetch(*connection, local(peer));
    EXPECT_EQ(first.status, 200);
    // What the peer's "send:N" sends: the digits over and over.
    std::string sent;
    // The loop overshoots to a multiple of ten, 1048580 bytes, and the resize below cuts it to the
    // 1048573 that the peer sends after "0123".
    while (sent.size() < length - 4) {
        sent += "0123456789";
    }
    sent.resize(length - 4);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both megabyte strings on a
    // mismatch.
    EXPECT_TRUE(first.body == "0123" + sent);
    const Outcome next = fetch(*connection, local(peer));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "next");
    // Nothing has read the peer's lines yet, so the first accept reported is that of the
    // connection in use. The check after it is the one that rules out a second connection.
    ASSERT_TRUE(acceptsAgain(peer));
    EXPECT_FALSE(acceptsAgain(peer));
}

TEST_F(HTTPConnection, AnHTTP10AnswerClosesTheConnectionUnlessItSaysKeepAlive) {
    // Three requests over two connections. The first answer lacks keep-alive, so "waitclose" sees
    // the client close and "next" moves the script to a new connection; the second answer asks for
    // keep-alive, so the third request follows on the same socket.
    testsupport::StreamPeer peer({"request", "text:HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "waitclose",
                                  "next", "request",
                                  "text:HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok",
                                  "request", answer("kept"), "waitclose"});
    auto connection = owned(true);
    EXPECT_EQ(fetch(*connection, local(peer)).body, "ok");
    EXPECT_FALSE(connection->HasSocket());
    EXPECT_EQ(fetch(*connection, local(peer)).body, "ok");
    EXPECT_TRUE(connection->HasSocket());
    EXPECT_EQ(fetch(*connection, local(peer)).body, "kept");
    ASSERT_TRUE(acceptsAgain(peer));
    ASSERT_TRUE(acceptsAgain(peer));
    EXPECT_FALSE(acceptsAgain(peer));
}

TEST_F(HTTPConnection, AStaleReusedSocketIsRetriedExactlyOnce) {
    // The server closed the kept connection: the request goes again on a
    // new one, once.
    {
        testsupport::StreamPeer peer({"request", answer("first"), "close", "next", "request", answer("again"),
                                      "waitclose"});
        auto connection = owned(true);
        EXPECT_EQ(fetch(*connection, local(peer)).body, "first");
        // The peer must have closed before the next request starts. Otherwise that request might
        // still meet an open socket, and the stale case would not be tested.
        waitForDone(peer);
        const Outcome retried = fetch(*connection, local(peer));
        // The retry stays hidden from the caller: one callback, carrying the answer from the new
        // connection.
        EXPECT_EQ(retried.calls, 1);
        EXPECT_EQ(retried.status, 200);
        EXPECT_EQ(retried.body, "again");
    }
    {
        // Here the new connection is closed without an answer as well. That failure is final and
        // ends in status 5 with no response, because the socket was fresh and not a reused one.
        testsupport::StreamPeer peer({"request", answer("first"), "close", "next", "request", "close"});
        auto connection = owned(true);
        EXPECT_EQ(fetch(*connection, local(peer)).body, "first");
        waitForDone(peer);
        const Outcome failed = fetch(*connection, local(peer));
        EXPECT_EQ(failed.calls, 1);
        EXPECT_EQ(failed.status, 5);
        EXPECT_EQ(failed.response, nullptr);
        // waitForDone() consumed the first accept, so this one belongs to the retry. A third
        // attempt would show up in the next check.
        ASSERT_TRUE(acceptsAgain(peer));
        EXPECT_FALSE(acceptsAgain(peer));
    }
}

TEST_F(HTTPConnection, TrailersAreReadSoTheNextAnswerIsFoundOnTheSameSocket) {
    // The chunk of size 0 ends the body, but two trailer lines and a blank line still follow. Left
    // unread, they would stand where the next answer's status line is expected.
    testsupport::StreamPeer peer({"request",
                                  "text:" + kOK + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Check: 1\r\n"
                                                  "X-More: 2\r\n\r\n",
                                  "request", answer("next"), "waitclose"});
    auto connection = owned(true);
    EXPECT_EQ(fetch(*connection, local(peer)).body, "ok");
    const Outcome next = fetch(*connection, local(peer));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "next");
    // A trailer of the first answer must not turn up among the headers of the second.
    EXPECT_EQ(next.header("X-Check"), "");
    ASSERT_TRUE(acceptsAgain(peer));
    EXPECT_FALSE(acceptsAgain(peer));
}

TEST_F(HTTPConnection, AURLThatDoesNotParseFailsTheRequest) {
    testsupport::LogCapture capture(common::ILogger::Level::Debug);
    auto connection = owned();
    // In turn: no scheme at all, user information before the host, a port above 65535, a missing
    // scheme, a scheme other than HTTP's, and a blank in the path. The last one also carries a
    // token, which the loop over the log looks for.
    for (const std::string url : {"not a url", "http://u@127.0.0.1/", "http://127.0.0.1:99999/", "//127.0.0.1/x",
                                  "ftp://127.0.0.1/", "http://127.0.0.1/a b?token=s3cr3t"}) {
        const Outcome outcome = fetch(*connection, url);
        EXPECT_EQ(outcome.calls, 1) << url;
        EXPECT_EQ(outcome.status, 1) << url;
        EXPECT_EQ(outcome.response, nullptr) << url;
    }
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Error,
                                       "Not requesting <http://u@127.0.0.1/>: it is no valid URL"),
              1u);
    // Refusal has to come before any attempt to connect, and the message about the refused URL
    // must not give away its token.
    for (const auto& message : capture.sink().messages()) {
        EXPECT_EQ(message.find("Connecting"), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    }
}

TEST_F(HTTPConnection, ASubmissionRunsAtOnceOnlyFromInsideTheEventLoop) {
    // A URL that does not parse ends its exchange in the first step, so the
    // callback shows when that step ran.
    auto connection = owned();
    bool outside = false;
    // The callback writes to a local by reference, so the test waits for it before going on.
    // Called from outside the loop, Submit returns first and the callback runs during the poll.
    connection->Submit("no url", [&](HTTPStatusCode, std::unique_ptr<IHTTPResponse>) { outside = true; });
    EXPECT_FALSE(outside);
    ASSERT_TRUE(poll([&] { return outside; }));

    bool inside = false;
    bool insideBeforeReturn = false;
    connection->Submit("no url", [&](HTTPStatusCode, std::unique_ptr<IHTTPResponse>) {
        // This Submit is made from a callback, hence inside the event loop, and should call back
        // before it returns. The line after it records that moment, since the final poll would
        // also succeed with a callback that came later.
        connection->Submit("still no url", [&](HTTPStatusCode, std::unique_ptr<IHTTPResponse>) { inside = true; });
        insideBeforeReturn = inside;
    });
    ASSERT_TRUE(poll([&] { return inside; }));
    EXPECT_TRUE(insideBeforeReturn);
}

TEST_F(HTTPConnection, AnAbortDuringAnExchangeEndsItOnce) {
    testsupport::StreamPeer peer({"request", "silent"});
    auto connection = owned();
    auto outcome = submit(*connection, local(peer));
    // Waits until the peer holds the request, so that the abort meets an exchange waiting for its
    // answer. The short 10 ms look leaves poll() free to keep turning the event loop, which has to
    // send the request first.
    ASSERT_TRUE(poll([&] { return !requests(peer, 1, std::chrono::milliseconds(10)).empty(); }));
    connection->Abort();
    ASSERT_TRUE(poll([&] { return outcome->calls > 0; }));
    // Polling on after the first callback gives a wrong second one the chance to appear.
    pollFor(std::chrono::milliseconds(50));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->status, 5);
}

TEST_F(HTTPConnection, AnExchangeOnAReusedSocketEndedByItsCallerIsNotSentAgain) {
    // The first connection takes the second request and keeps still; a
    // request that came again would be answered on a new connection.
    const struct {
        const char* name;
        std::function<void(AsyncHTTPConnection&)> end;
    } cases[] = {{"abort", [](AsyncHTTPConnection& connection) { connection.Abort(); }},
                 {"close", [](AsyncHTTPConnection& connection) { connection.Close(); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::StreamPeer peer({"request", answer("one"), "request", "sleep:400", "close", "next", "request",
                                      answer("again"), "waitclose"});
        auto connection = owned(true);
        EXPECT_EQ(fetch(*connection, local(peer)).body, "one");
        // Takes the first request out of the peer's report, so the poll below can be satisfied by
        // the second request alone.
        ASSERT_EQ(requests(peer, 1).size(), 1u);
        auto outcome = submit(*connection, local(peer));
        ASSERT_TRUE(poll([&] { return !requests(peer, 1, std::chrono::milliseconds(10)).empty(); }));
        c.end(*connection);
        ASSERT_TRUE(poll([&] { return outcome->calls > 0; }));
        // The peer closes 400 ms after it took the request. Polling for 600 ms covers that moment,
        // when a reused socket going away could otherwise look like a stale one and set off a
        // retry.
        pollFor(std::chrono::milliseconds(600));
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_EQ(outcome->status, 5);
        EXPECT_FALSE(acceptsAgain(peer));
    }
}

TEST_F(HTTPConnection, AfterACloseAnOwnedConnectionConnectsAnewAndASuppliedOneRefuses) {
    testsupport::StreamPeer peer({"request", answer("hi"), "waitclose"});
    auto connection = owned(true);
    EXPECT_EQ(fetch(*connection, local(peer)).body, "hi");
    connection->Close();
    // The socket may go away only once the event loop runs, so the test waits for that before it
    // asks for the new connection.
    ASSERT_TRUE(poll([&] { return !connection->HasSocket(); }));
    EXPECT_EQ(fetch(*connection, local(peer)).body, "hi");
    EXPECT_TRUE(acceptsAgain(peer));

    auto socket = makeSocket();
    ASSERT_EQ(connect(*socket, "127.0.0.1", peer.port(), false), Code::Success);
    // This connection is given a socket that someone else made and connected. Once closed it has
    // no socket to work on, and it answers with status 1 instead of connecting by itself.
    auto supplied = std::make_shared<AsyncHTTPConnection>(socket, false);
    supplied->Close();
    ASSERT_TRUE(poll([&] { return !supplied->HasSocket(); }));
    testsupport::LogCapture capture(common::ILogger::Level::Debug);
    const Outcome refused = fetch(*supplied, local(peer));
    capture.stop();
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Error,
                                       "TCP socket object absent even though HTTP connection expected to operate on "
                                       "existing supplied socket."),
              1u);
}

TEST_F(HTTPConnection, ATunnelEstablishedByCONNECTStaysOpenForItsOwner) {
    testsupport::StreamPeer peer({"request", "text:HTTP/1.1 200 Connection established\r\n\r\n", "recv:5", "waitclose"});
    auto socket = makeSocket();
    ASSERT_EQ(connect(*socket, "127.0.0.1", peer.port(), false), Code::Success);
    auto tunnel = std::make_shared<AsyncHTTPConnection>(socket, false);
    tunnel->SetKeepAlive(true);
    // The socket already leads to the peer, so the URL just names the target. It goes out as host
    // and port without a path, in the request line and in Host alike.
    const Outcome outcome = fetch(*tunnel, "https://target.example:8443", request("CONNECT"));
    EXPECT_EQ(outcome.status, 200);
    // A successful answer to CONNECT has no body, even without a Content-Length. Reading on until
    // the peer closes would hang here and swallow the tunnel's first bytes.
    EXPECT_EQ(outcome.body, "");
    EXPECT_TRUE(tunnel->HasSocket());
    EXPECT_EQ(requests(peer, 1),
              std::vector<std::string>{"CONNECT target.example:8443 HTTP/1.1 | Host: target.example:8443 | "
                                       "Proxy-Connection: keep-alive | BODY "});
    std::optional<Code> sent;
    // The owner now writes to the socket directly. The five bytes of "hello" match the peer's
    // "recv:5", which shows that the tunnel carries them unchanged.
    socket->AsyncSend(bytes("hello"), [&](Code code, unsigned long) { sent = code; });
    ASSERT_TRUE(poll([&] { return sent.has_value(); }));
    EXPECT_EQ(peer.readLine(), "RECEIVED hello");
}

TEST_F(HTTPConnection, TheBytesAfterA101AreHandedToTheSocketsOwner) {
    testsupport::StreamPeer peer({"request",
                                  "text:HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                  "Upgrade\r\n\r\nFIRST",
                                  "sleep:50", "text:SECOND", "waitclose"});
    auto socket = makeSocket();
    ASSERT_EQ(connect(*socket, "127.0.0.1", peer.port(), false), Code::Success);
    auto upgrade = std::make_shared<AsyncHTTPConnection>(socket, false);
    auto made = request("GET");
    made->AddHeader("Connection", "Upgrade");
    made->AddHeader("Upgrade", "websocket");
    const Outcome outcome = fetch(*upgrade, local(peer, "/ws", "ws"), made);
    EXPECT_EQ(outcome.status, 101);
    // These bytes were read together with the head and belong to the new protocol. They are handed
    // over as the body, since the owner could no longer get them from the socket.
    EXPECT_EQ(outcome.body, "FIRST");
    EXPECT_TRUE(upgrade->HasSocket());
    std::string received;
    // SECOND is sent 50 ms later and has to be still in the socket for its owner. A connection
    // that went on reading after the 101 would have taken it.
    socket->AsyncReceive(6, [&](Code code, CBYTESubBuffer&& buffer) {
        EXPECT_EQ(code, Code::Success);
        received = text(buffer);
    });
    ASSERT_TRUE(poll([&] { return !received.empty(); }));
    EXPECT_EQ(received, "SECOND");
}

TEST_F(HTTPConnection, SecretsStayOutOfTheLog) {
    // The request's token query item, Authorization and cookies, and the
    // credential lines of an answer that breaks off inside its headers.
    testsupport::StreamPeer peer({"request",
                                  "text:" + kOK + "Set-Cookie: sid2=s3cr3t-s\r\nX-Auth-Token: s3cr3t-t\r\n"
                                                  "Authorization: s3cr3t-b\r\nX-Plain: visible\r\n",
                                  "close"});
    testsupport::LogCapture capture(common::ILogger::Level::Debug);
    auto connection = owned();
    connection->SetCookie("sid=s3cr3t-c");
    auto made = request();
    made->AddHeader("Authorization", "Bearer s3cr3t-a");
    made->AddHeader("Cookie", "extra=s3cr3t-x");
    const Outcome outcome = fetch(*connection, local(peer, "/up?token=s3cr3t-q&id=7"), made);
    capture.stop();
    EXPECT_EQ(outcome.status, 5);
    const auto seen = requests(peer, 1);
    ASSERT_EQ(seen.size(), 1u);
    // The secrets must really have reached the peer; otherwise their absence from the log would
    // prove nothing.
    EXPECT_NE(seen[0].find("token=s3cr3t-q"), std::string::npos);
    EXPECT_NE(seen[0].find("Cookie: sid=s3cr3t-c"), std::string::npos);

    bool dumped = false;
    // Received data is logged as hex, where a search for the plain text would miss a secret, so
    // both forms are looked for.
    const std::string hexSecret = conversion::StringToHex(std::string("s3cr3t"), false);
    for (const auto& message : capture.sink().messages()) {
        EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
        EXPECT_EQ(message.find(hexSecret), std::string::npos) << message;
        if (message.rfind("Data received: ", 0) == 0) {
            dumped = true;
            // A harmless header stays readable in the dump, so leaving out the whole block would
            // not pass either.
            EXPECT_NE(message.find(conversion::StringToHex(std::string("X-Plain: visible"), false)),
                      std::string::npos);
        }
    }
    // Guards the loop above: without a single dump its hex checks would pass on nothing.
    EXPECT_TRUE(dumped);
}

}  // namespace
}  // namespace network
