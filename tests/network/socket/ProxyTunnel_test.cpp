/*
 * Tests the CONNECT exchange with a proxy whose answers are scripted step by step, so that each
 * header and each reuse of a connection can be checked. A test writes the script, connects through
 * the peer and then reads back the recorded requests in order. The result code tells how the
 * attempt ended, the requests tell how it got there, and the method signal and the log are counted
 * against both. Scripts often offer more exchanges than expected, so that a surplus request would
 * be answered and noticed instead of hanging.
 */
#include "SocketFixture.h"

#include "network/connectivity/SocketSignals.h"

#include "support/LogCount.h"
#include "support/LoopbackPort.h"
#include "support/RecordingSink.h"

namespace network {
namespace {

using Level = common::ILogger::Level;
using Method = SocketSignals::ProxyAuthenticationMethod;
using testsupport::countLogged;
using testsupport::StreamPeer;

// Complete header lines, used in the scripts as they stand.
const std::string kBasicOffer = "Proxy-Authenticate: Basic realm=\"proxy\"";
// States that the answer has no body, so the client knows where it ends and can send its next
// request on the same connection.
const std::string kEmpty = "Content-Length: 0";

// A stream-peer step sending the status line and the headers.
std::string reply(const std::string& statusLine, const std::vector<std::string>& headers = {}) {
    // For "HTTP/1.1 403 Forbidden" with the one header above, the step is "text:HTTP/1.1 403
    // Forbidden\r\nContent-Length: 0\r\n\r\n". With no headers, the status line is followed
    // directly by the blank line.
    std::string text = "text:" + statusLine + "\r\n";
    for (const std::string& header : headers) {
        text += header + "\r\n";
    }
    return text + "\r\n";
}

std::string reply407(const std::vector<std::string>& headers) {
    return reply("HTTP/1.1 407 Proxy Authentication Required", headers);
}

// Tunnels through a proxy scripted by a stream peer, to targets the peer
// never resolves.
class ProxyTunnelTest : public SocketTest {
protected:
    ProxyTunnelTest() {
        // One signal is recorded for each challenge the socket takes up, which makes the list a
        // count of challenges as well. The connection is declared after the list and so is cut
        // before the list is destroyed.
        _methodSlot = _connectivity->GetSocketSignals().ConnectProxyAuthenticationMethodSignal(
            [this](Method method) { _methods.push_back(method); });
    }

    Code connectThrough(AsyncTCPSocket& socket, const StreamPeer& proxy, const std::string& host = "tunnel.test",
                        std::uint16_t port = 443) {
        std::optional<Code> result;
        // TLS is off, so the result depends on the proxy exchange alone and the peer can go on to
        // play the target in clear text.
        socket.AsyncConnect(host, port, false, "127.0.0.1", proxy.port(), [&](Code code) {
            EXPECT_FALSE(result.has_value());
            result = code;
        });
        EXPECT_TRUE(poll([&] { return result.has_value(); }));
        // Reached without a result only after a time-out, which the check above has already
        // recorded as a failure.
        return result.value_or(Code::Success);
    }

    // No further request reaches the proxy.
    static void expectNoMoreRequests(StreamPeer& proxy) {
        // Absence can only be shown by waiting, so every use costs 300 ms when the test passes.
        EXPECT_EQ(proxy.readRequest(std::chrono::milliseconds(300)), std::nullopt);
    }

    std::vector<Method> _methods;
    boost::signals2::scoped_connection _methodSlot;
};

TEST_F(ProxyTunnelTest, TheFirst200OpensTheTunnelWithAPlainConnectRequest) {
    const struct {
        std::uint16_t port;
        // The port is left out of the Host header for 80 only; 443 is written out, although TLS
        // would make it the default. The request line carries the port in all three cases.
        std::string host;
    } cases[] = {{80, "Host: tunnel.test"}, {443, "Host: tunnel.test:443"}, {8443, "Host: tunnel.test:8443"}};
    for (const auto& c : cases) {
        // The script goes on past the 200 and plays the target: it reads four bytes and answers
        // with four.
        StreamPeer proxy({"request", reply("HTTP/1.1 200 Connection established"), "recv:4", "text:pong", "waitclose"});
        testsupport::LogCapture capture;
        auto socket = makeSocket();
        ASSERT_EQ(connectThrough(*socket, proxy, "tunnel.test", c.port), Code::Success) << c.port;
        capture.stop();
        const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
        EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Sending HTTP CONNECT to proxy <" + proxyAddress + ">"),
                  1u);
        EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Proxy responds to HTTP CONNECT with status 200"), 1u);
        const auto request = proxy.readRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->line, "CONNECT tunnel.test:" + std::to_string(c.port) + " HTTP/1.1");
        // Compares the whole list, so an added header, such as credentials nobody asked for, would
        // fail here too.
        EXPECT_EQ(request->headers, (std::vector<std::string>{c.host, "Proxy-Connection: keep-alive"}));
        EXPECT_TRUE(socket->IsConnected());
        EXPECT_FALSE(socket->IsSecureHandshakeComplete());
        EXPECT_EQ(socket->GetActiveEndpoint(), (Endpoint{"tunnel.test", c.port}));

        // From here on the socket carries the target's bytes.
        std::optional<Code> sent;
        // Send and receive are outstanding together. The peer answers only after it has the four
        // bytes, so the receive can finish only if the send went through the tunnel.
        socket->AsyncSend(bytes("ping"), [&](Code code, unsigned long) { sent = code; });
        std::optional<std::string> received;
        socket->AsyncReceive(4, [&](Code, CBYTESubBuffer&& buffer) { received = text(buffer); });
        ASSERT_TRUE(poll([&] { return sent && received; }));
        EXPECT_EQ(*sent, Code::Success);
        EXPECT_EQ(*received, "pong");
        EXPECT_EQ(proxy.readLine(), "RECEIVED ping");
    }
    // No proxy asked for authentication, so the signal must not have been sent in any round.
    EXPECT_TRUE(_methods.empty());
}

TEST_F(ProxyTunnelTest, RefusalsAndUnusableChallengesEndWithProxyFailedAfterOneRequest) {
    // Credentials are available, so a missing password cannot be the reason for these failures.
    _connectivity->SetProxyCredentials("bob", "pw");
    const struct {
        std::vector<std::string> answer;
        std::string status;
        std::string error;
    } cases[] = {
        {{reply("HTTP/1.1 403 Forbidden", {kEmpty})}, "403", ""},
        {{reply("HTTP/1.1 502 Bad Gateway", {kEmpty})}, "502", ""},
        {{reply("HTTP/1.1 504 Gateway Timeout", {"Content-Length: 5"}), "text:later"}, "504", ""},
        // No status line at all: the HTTP client's internal code.
        {{reply("SSH-2.0-OpenSSH_9.2")}, "0", ""},
        {{reply407({kEmpty})}, "407", "Proxy offers no authentication methods."},
        {{reply407({"Proxy-Authenticate: NTLM", "Proxy-Authenticate: Negotiate abc", kEmpty})},
         "407",
         "Proxy offers authentication methods ntlm, negotiate but none are supported by the socket implementation."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> steps{"request"};
        steps.insert(steps.end(), c.answer.begin(), c.answer.end());
        // A second exchange that would succeed follows each refusal. A client that retried would
        // therefore report success, and its request would be seen as well.
        steps.insert(steps.end(), {"request", reply("HTTP/1.1 200 OK"), "waitclose"});
        StreamPeer proxy(steps);
        testsupport::LogCapture capture;
        auto socket = makeSocket();
        EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyFailed) << c.answer[0];
        ASSERT_TRUE(proxy.readRequest()) << c.answer[0];
        expectNoMoreRequests(proxy);
        capture.stop();
        EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Proxy responds to HTTP CONNECT with status " + c.status),
                  1u)
            << c.answer[0];
        // An empty text means that the case prescribes no error line, not that there must be none.
        if (!c.error.empty()) {
            EXPECT_EQ(countLogged(capture.sink(), Level::Error, c.error), 1u) << c.answer[0];
        }
    }
    // A 407 without a usable scheme does not count as a challenge, so nothing is signalled for it
    // either.
    EXPECT_TRUE(_methods.empty());
}

TEST_F(ProxyTunnelTest, BasicCredentialsAreSentOnceAndAgainOnlyOnceTheyChange) {
    const std::string challenge = reply407({kBasicOffer, kEmpty});
    std::vector<std::string> steps;
    // Six challenges, while the longest use below takes five: the last one is there to answer a
    // surplus request.
    for (int i = 0; i < 6; ++i) {
        steps.insert(steps.end(), {"request", challenge});
    }
    steps.push_back("waitclose");
    {
        // Without a password there is nothing to answer with.
        _connectivity->SetProxyCredentials("bob", "");
        StreamPeer proxy(steps);
        auto socket = makeSocket();
        EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyAuthenticationRequired);
        // The bare request is the only one. The challenge is still signalled, but without a
        // password the attempt ends there.
        ASSERT_TRUE(proxy.readRequest());
        expectNoMoreRequests(proxy);
        EXPECT_EQ(_methods, std::vector<Method>{SocketSignals::BasicAuthentication});
        _methods.clear();
    }
    _connectivity->SetProxyCredentials("bob", "wrong");
    // This peer and this socket serve all three attempts that follow, over one connection, so the
    // socket's memory of its scheme and credentials carries over.
    StreamPeer proxy(steps);
    auto socket = makeSocket();
    testsupport::LogCapture capture;
    EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyAuthenticationRequired);
    auto first = proxy.readRequest();
    auto second = proxy.readRequest();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->header("Proxy-Authorization"), std::nullopt);
    EXPECT_EQ(second->header("Proxy-Authorization"), "Basic Ym9iOndyb25n");
    // The list holds the peer's events since the previous request. Empty means that no connection
    // was closed or accepted, so the answer to the challenge went over the same connection.
    EXPECT_EQ(second->before, std::vector<std::string>{});
    expectNoMoreRequests(proxy);

    // The socket keeps its scheme: the next attempt answers at once, and
    // unchanged credentials get no second request.
    EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyAuthenticationRequired);
    const auto third = proxy.readRequest();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->header("Proxy-Authorization"), "Basic Ym9iOndyb25n");
    // The connection even survives the failed attempt: the next one starts without a new accept.
    EXPECT_EQ(third->before, std::vector<std::string>{});
    expectNoMoreRequests(proxy);

    _connectivity->SetProxyCredentials("bob", "other");
    EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyAuthenticationRequired);
    // With changed credentials there are two requests again, but unlike in the first attempt both
    // carry them: the first because the socket has kept its scheme, the second in answer to the
    // new challenge.
    for (int i = 0; i < 2; ++i) {
        const auto request = proxy.readRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->header("Proxy-Authorization"), "Basic Ym9iOm90aGVy");
    }
    expectNoMoreRequests(proxy);
    capture.stop();

    // One signal per 407: two in the first attempt, one in the second, two in the third.
    EXPECT_EQ(_methods, std::vector<Method>(5, SocketSignals::BasicAuthentication));
    EXPECT_EQ(countLogged(capture.sink(), Level::Info,
                          "Proxy authentication in progress with foundation. Authentication method: Basic ."),
              5u);
    EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Instantiating new service for authentication scheme Basic"),
              1u);
    // Of the five challenges the first creates the scheme object and the other four find it in
    // place.
    EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Using existing service for authentication scheme 'basic'"),
              4u);
    EXPECT_TRUE(socket->IsConnected());
    // Both expected tokens begin with these four characters, so finding them in any message would
    // mean that credentials had reached the log.
    for (const std::string& message : capture.sink().messages()) {
        EXPECT_EQ(message.find("Ym9i"), std::string::npos) << message;
    }
}

TEST_F(ProxyTunnelTest, DigestIsPreferredAndTheSchemeFollowsWhatTheProxyOffers) {
    _connectivity->SetProxyCredentials("bob", "pw");
    // The first challenge lists basic before DIGEST and in unusual case, so neither the order nor
    // the spelling may decide. The last one drops Digest, which forces a change of scheme.
    StreamPeer proxy({"request",
                      reply407({"Proxy-Authenticate: basic realm=\"proxy\"",
                                "Proxy-Authenticate: DIGEST realm=\"r\", nonce=\"n1\", qop=\"auth\"", kEmpty}),
                      "request",
                      // Only the nonce went stale: the same credentials again.
                      reply407({"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n2\", stale=true", kBasicOffer,
                                kEmpty}),
                      "request", reply407({kBasicOffer, kEmpty}), "request",
                      reply("HTTP/1.1 200 Connection established"), "waitclose"});
    testsupport::LogCapture capture;
    auto socket = makeSocket();
    EXPECT_EQ(connectThrough(*socket, proxy), Code::Success);
    capture.stop();

    std::vector<std::string> credentials;
    for (int i = 0; i < 4; ++i) {
        const auto request = proxy.readRequest();
        ASSERT_TRUE(request) << i;
        // An absent header becomes an empty string, so the list has one entry for each of the four
        // requests.
        credentials.push_back(request->header("Proxy-Authorization").value_or(""));
    }
    EXPECT_EQ(credentials[0], "");
    const std::string digest = "Digest username=\"bob\", realm=\"r\", nonce=\"";
    // The count is 1 both times because each challenge brings a new nonce. The second challenge
    // names no qop, yet the same qop=auth is expected in the answer to it.
    const std::string target = "\", uri=\"http://tunnel.test:443\", qop=auth, nc=00000001, cnonce=\"";
    // Only the part up to the cnonce value is compared; that value and what follows are left open.
    EXPECT_EQ(credentials[1].rfind(digest + "n1" + target, 0), 0u) << credentials[1];
    EXPECT_EQ(credentials[2].rfind(digest + "n2" + target, 0), 0u) << credentials[2];
    EXPECT_EQ(credentials[3], "Basic Ym9iOnB3");

    // Three challenges give three signals. The request that got the 200 adds none.
    EXPECT_EQ(_methods, (std::vector<Method>{SocketSignals::DigestAuthentication, SocketSignals::DigestAuthentication,
                                             SocketSignals::BasicAuthentication}));
    const auto& sink = capture.sink();
    EXPECT_EQ(countLogged(sink, Level::Info,
                          "Proxy authentication in progress with foundation. Authentication method: DIGEST ."),
              1u);
    // One Digest object handles both nonces: the first challenge creates it and the stale one
    // reuses it. It is given up only when Basic is all that is left.
    EXPECT_EQ(countLogged(sink, Level::Debug, "Instantiating new service for authentication scheme DIGEST"), 1u);
    EXPECT_EQ(countLogged(sink, Level::Debug, "Using existing service for authentication scheme 'digest'"), 1u);
    EXPECT_EQ(countLogged(sink, Level::Debug, "Abandoning previous authentication scheme Digest"), 1u);
    EXPECT_EQ(countLogged(sink, Level::Debug, "Instantiating new service for authentication scheme Basic"), 1u);
}

TEST_F(ProxyTunnelTest, AProxyThatKeepsSwitchingSchemesGetsEachSchemesCredentialsOnce) {
    // Each switch would make a new scheme object that has tried nothing yet.
    _connectivity->SetProxyCredentials("bob", "pw");
    // Each answer offers one scheme only, so the socket cannot stay with the one it has just used.
    const std::string digest = reply407({"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"", kEmpty});
    const std::string basic = reply407({kBasicOffer, kEmpty});
    std::vector<std::string> steps;
    // Twenty challenges in all, far more than should be needed: an endless exchange would show up
    // as additional requests.
    for (int i = 0; i < 10; ++i) {
        steps.insert(steps.end(), {"request", digest, "request", basic});
    }
    steps.push_back("waitclose");
    StreamPeer proxy(steps);
    auto socket = makeSocket();
    EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyAuthenticationRequired);
    std::vector<std::string> schemes;
    for (int i = 0; i < 3; ++i) {
        const auto request = proxy.readRequest();
        ASSERT_TRUE(request) << i;
        const std::string credentials = request->header("Proxy-Authorization").value_or("");
        // Keeps the scheme name, the part before the first space. For the bare request there is no
        // space, and the whole, empty string is kept.
        schemes.push_back(credentials.substr(0, credentials.find(' ')));
    }
    // The bare request draws Digest, that answer draws Basic, and the third refusal offers Digest
    // again, which has had its turn, so the attempt ends.
    EXPECT_EQ(schemes, (std::vector<std::string>{"", "Digest", "Basic"}));
    expectNoMoreRequests(proxy);
}

TEST_F(ProxyTunnelTest, AfterA403TheNextAttemptStartsWithoutCredentials) {
    _connectivity->SetProxyCredentials("bob", "pw");
    // The third exchange is a 403 rather than a challenge, so credentials sent there could only
    // come from what the socket remembered.
    StreamPeer proxy({"request", reply407({kBasicOffer, kEmpty}), "request", reply("HTTP/1.1 403 Forbidden", {kEmpty}),
                      "request", reply("HTTP/1.1 403 Forbidden", {kEmpty}), "waitclose"});
    auto socket = makeSocket();
    EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyFailed);
    EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyFailed);
    std::vector<std::optional<std::string>> credentials;
    for (int i = 0; i < 3; ++i) {
        const auto request = proxy.readRequest();
        ASSERT_TRUE(request) << i;
        credentials.push_back(request->header("Proxy-Authorization"));
    }
    // After a final 407 the socket would have answered at once next time. The 403 makes it forget
    // the scheme, so the second attempt opens with a bare request.
    EXPECT_EQ(credentials, (std::vector<std::optional<std::string>>{std::nullopt, "Basic Ym9iOnB3", std::nullopt}));
}

TEST_F(ProxyTunnelTest, AProxyThatClosesItsConnectionIsReachedAnewOnlyWhenItSaidSo) {
    _connectivity->SetProxyCredentials("bob", "pw");
    {
        // "Connection: close" on the 407: the next request goes on a new
        // connection.
        StreamPeer proxy({"request", reply407({kBasicOffer, "Connection: close", kEmpty}), "close"});
        auto socket = makeSocket();
        EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyAuthenticationRequired);
        const auto first = proxy.readRequest();
        const auto second = proxy.readRequest();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->before, std::vector<std::string>{"ACCEPTED"});
        // The old connection was finished before the new one was accepted, and the credentials
        // travelled on the new one without another bare request.
        EXPECT_EQ(second->before, (std::vector<std::string>{"DONE", "ACCEPTED"}));
        EXPECT_EQ(second->header("Proxy-Authorization"), "Basic Ym9iOnB3");
        EXPECT_FALSE(socket->IsConnected());
    }
    {
        // Closed without a word: the next exchange fails on the dead
        // connection.
        StreamPeer proxy({"request", reply407({kBasicOffer, kEmpty}), "close"});
        testsupport::LogCapture capture;
        auto socket = makeSocket();
        EXPECT_EQ(connectThrough(*socket, proxy), Code::ProxyFailed);
        capture.stop();
        ASSERT_TRUE(proxy.readRequest());
        // The second request is not retried on a new connection: without the announcement, a lost
        // connection counts as a proxy failure.
        expectNoMoreRequests(proxy);
        // Once only, for the answer that did arrive; the failed exchange logs no status of its
        // own.
        EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Proxy responds to HTTP CONNECT with status 407"), 1u);
    }
}

TEST_F(ProxyTunnelTest, ASecureTunnelPassesTheHandshakeFailureOn) {
    // The proxy says yes, and then the target speaks no TLS.
    StreamPeer proxy({"request", reply("HTTP/1.1 200 Connection established"), "text:not TLS\r\n\r\n", "close"});
    auto socket = makeSocket();
    std::optional<Code> result;
    // Called directly because the helper above always leaves TLS off, and here the handshake after
    // the 200 is the point.
    socket->AsyncConnect("tunnel.test", 443, true, "127.0.0.1", proxy.port(), [&](Code code) { result = code; });
    ASSERT_TRUE(poll([&] { return result.has_value(); }));
    // The proxy has done its part, so the failure is reported as one of the handshake and not of
    // the proxy.
    EXPECT_EQ(*result, Code::HandshakeFailed);
    EXPECT_FALSE(socket->IsConnected());
}

TEST_F(ProxyTunnelTest, AProxyThatCannotBeReachedGivesTheConnectFailure) {
    auto socket = makeSocket();
    std::optional<Code> result;
    // A port on which nothing listens, so the TCP connection to the proxy is refused before any
    // CONNECT can be sent.
    socket->AsyncConnect("tunnel.test", 443, true, "127.0.0.1", testsupport::freeLoopbackPort(),
                         [&](Code code) { result = code; });
    ASSERT_TRUE(poll([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Code::ConnectFailed);
    // The active endpoint is the requested target, not the proxy, even though neither was reached.
    EXPECT_EQ(socket->GetActiveEndpoint(), (Endpoint{"tunnel.test", 443}));
}

}  // namespace
}  // namespace network
