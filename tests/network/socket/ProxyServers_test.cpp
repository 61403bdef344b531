/*
 * Checks the socket's proxy support against real squid and tinyproxy processes, with an openssl
 * s_server as the TLS target behind them. A test sets credentials on the shared connectivity
 * object, connects through the proxy and compares the result code with the number of requests the
 * proxy itself logged. That number is the real subject: it shows whether credentials were sent at
 * once, after a challenge or not at all. A successful tunnel is then proved by sending a line and
 * finding it in the target's output.
 */
#include "SocketFixture.h"

#include "network/connectivity/SocketSignals.h"

#include "support/LogCount.h"
#include "support/OpenSslServer.h"
#include "support/RecordingSink.h"
#include "support/SquidProxy.h"
#include "support/TinyProxy.h"

#include <algorithm>

namespace network {
namespace {

using Level = common::ILogger::Level;
using Method = SocketSignals::ProxyAuthenticationMethod;
using testsupport::countLogged;

// Tunnels through squid and tinyproxy to an `openssl s_server` target.
class ProxyServerTest : public SocketTest {
protected:
    ProxyServerTest()
        : _targetCertificate(_maker.issue(
              "target", testsupport::CertificateSpec::server("target.test", {"target.test"}), _root)),
          _otherCertificate(
              _maker.issue("other", testsupport::CertificateSpec::server("other.test", {"other.test"}), _root)) {
        // The slot appends to the method list through this. The connection is declared after the
        // list, so it is destroyed, and the slot disconnected, before the list goes away.
        _methodSlot = _connectivity->GetSocketSignals().ConnectProxyAuthenticationMethodSignal(
            [this](Method method) { _methods.push_back(method); });
    }

    // The target answers the name target.test with its certificate for
    // target.test, anything else with one for another name: only a client
    // that sends the target's name passes the host check.
    std::unique_ptr<testsupport::OpenSslServer> startTarget() {
        return std::make_unique<testsupport::OpenSslServer>(
            _otherCertificate, "",
            std::vector<std::string>{"-servername", "target.test", "-cert2", _targetCertificate.certificate, "-key2",
                                     _targetCertificate.key});
    }

    Code connectThrough(AsyncTCPSocket& socket, const std::string& host, std::uint16_t port,
                        std::uint16_t proxyPort) {
        std::optional<Code> result;
        // TLS to the target is always on here, so success means that both the tunnel and the
        // handshake inside it were completed.
        socket.AsyncConnect(host, port, true, "127.0.0.1", proxyPort, [&](Code code) {
            // Catches a second report for the same attempt while the loop is still being polled.
            EXPECT_FALSE(result.has_value());
            result = code;
        });
        EXPECT_TRUE(poll([&] { return result.has_value(); }, std::chrono::seconds(20)));
        // A time-out has already failed the test in the check above; the fallback merely gives the
        // function something to return.
        return result.value_or(Code::Success);
    }

    // What reaches the target through the tunnel comes out of s_server.
    void expectTunnelCarries(AsyncTCPSocket& socket, testsupport::OpenSslServer& target) {
        ASSERT_TRUE(socket.IsSecureHandshakeComplete());
        std::optional<Code> sent;
        // The newline matters: the output is read line by line, and the text has to stand on a
        // line of its own to be recognised.
        socket.AsyncSend(bytes("through the tunnel\n"), [&](Code code, unsigned long) { sent = code; });
        ASSERT_TRUE(poll([&] { return sent.has_value(); }));
        EXPECT_EQ(*sent, Code::Success);
        // The server prints other lines too, such as those about the handshake, so they are
        // skipped. If nothing arrives for ten seconds, the assertion leaves the loop.
        for (;;) {
            const auto line = target.readLine(std::chrono::seconds(10));
            ASSERT_TRUE(line);
            if (*line == "through the tunnel") {
                break;
            }
        }
    }

    // The CONNECT requests squid refused for want of authentication.
    static std::size_t refused(const testsupport::SquidProxy& squid) {
        const auto lines = squid.accessLog();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            // Both parts must be in the line, so refusals of other request methods are not
            // counted.
            return line.find(" TCP_DENIED/407 ") != std::string::npos && line.find(" CONNECT ") != std::string::npos;
        });
    }
    // Waits for the count to settle at the expected value.
    bool refusedBecomes(const testsupport::SquidProxy& squid, std::size_t expected) {
        // The result of this wait is ignored because the exact comparison follows. Waiting for "at
        // least" and then a further 200 ms also catches surplus requests: with 3 expected, a
        // fourth refusal makes the function return false.
        poll([&] { return refused(squid) >= expected; }, std::chrono::seconds(5));
        pollFor(std::chrono::milliseconds(200));
        return refused(squid) == expected;
    }

    testsupport::TestCertificate _targetCertificate;
    testsupport::TestCertificate _otherCertificate;
    std::vector<Method> _methods;
    boost::signals2::scoped_connection _methodSlot;
};

TEST_F(ProxyServerTest, SquidWithBasicRefusesMissingAndWrongCredentialsAndTunnelsToTheTargetByName) {
    testsupport::SquidProxy squid(testsupport::SquidProxy::Options{{{"bob", "right"}}, {}, {"target.test"}});
    auto target = startTarget();

    // One socket is used for all four attempts, as the test is about what it remembers between
    // them.
    auto socket = makeSocket();
    EXPECT_EQ(connectThrough(*socket, "target.test", target->port(), squid.port()),
              Code::ProxyAuthenticationRequired);
    // Without credentials the single bare request is refused and not repeated.
    EXPECT_TRUE(refusedBecomes(squid, 1));

    _connectivity->SetProxyCredentials("bob", "wrong");
    EXPECT_EQ(connectThrough(*socket, "target.test", target->port(), squid.port()),
              Code::ProxyAuthenticationRequired);
    // Two more refusals: the bare request that draws the challenge, then the one with the wrong
    // password, so 1 + 2 = 3.
    EXPECT_TRUE(refusedBecomes(squid, 3));
    EXPECT_EQ(connectThrough(*socket, "target.test", target->port(), squid.port()),
              Code::ProxyAuthenticationRequired);
    // Just one more: the credentials go out with the first request and, being unchanged, are not
    // tried a second time.
    EXPECT_TRUE(refusedBecomes(squid, 4));

    // The socket's scheme answers at once with the new credentials.
    _connectivity->SetProxyCredentials("bob", "right");
    EXPECT_EQ(connectThrough(*socket, "target.test", target->port(), squid.port()), Code::Success);
    // Still 4, so the corrected password was accepted without first drawing another challenge.
    EXPECT_TRUE(refusedBecomes(squid, 4));
    EXPECT_EQ(socket->GetActiveEndpoint(), (Endpoint{"target.test", target->port()}));
    expectTunnelCarries(*socket, *target);
    // One signal per refusal, 1 + 2 + 1, and none for the attempt that succeeded at once.
    EXPECT_EQ(_methods, std::vector<Method>(4, SocketSignals::BasicAuthentication));
}

TEST_F(ProxyServerTest, SquidOfferingBothSchemesIsAnsweredWithDigest) {
    testsupport::SquidProxy squid(
        testsupport::SquidProxy::Options{{{"alice", "secret"}}, {{"alice", "secret"}}, {"target.test"}});
    auto target = startTarget();

    // Squid keeps refusing wrong Digest credentials: two requests, then the
    // authentication error.
    _connectivity->SetProxyCredentials("alice", "wrong");
    auto refusedSocket = makeSocket();
    EXPECT_EQ(connectThrough(*refusedSocket, "target.test", target->port(), squid.port()),
              Code::ProxyAuthenticationRequired);
    EXPECT_TRUE(refusedBecomes(squid, 2));

    _connectivity->SetProxyCredentials("alice", "secret");
    testsupport::LogCapture capture;
    // A new socket has no scheme yet, so its first request is bare and gets refused. That makes
    // the third refusal in all, after the two of the previous socket.
    auto socket = makeSocket();
    EXPECT_EQ(connectThrough(*socket, "target.test", target->port(), squid.port()), Code::Success);
    capture.stop();
    EXPECT_TRUE(refusedBecomes(squid, 3));
    expectTunnelCarries(*socket, *target);
    EXPECT_EQ(_methods, std::vector<Method>(3, SocketSignals::DigestAuthentication));
    EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Instantiating new service for authentication scheme Digest"),
              1u);
}

TEST_F(ProxyServerTest, TinyproxyWithBasicIsReachedAgainAfterEachRefusal) {
    testsupport::TinyProxy tinyproxy("bob", "right");
    testsupport::OpenSslServer target(_server);

    auto socket = makeSocket();
    // The target uses the fixture's server certificate, which is valid for localhost, so this test
    // needs no name that only the proxy can resolve.
    EXPECT_EQ(connectThrough(*socket, "localhost", target.port(), tinyproxy.port()),
              Code::ProxyAuthenticationRequired);
    EXPECT_EQ(tinyproxy.requests().size(), 1u);
    EXPECT_FALSE(socket->IsConnected());

    // tinyproxy answers wrong credentials with 401, which is no challenge.
    _connectivity->SetProxyCredentials("bob", "wrong");
    // Separate sockets are used from here on, so each one has to learn the scheme from a challenge
    // first.
    auto wrong = makeSocket();
    EXPECT_EQ(connectThrough(*wrong, "localhost", target.port(), tinyproxy.port()), Code::ProxyFailed);
    // Two requests were added, the bare one and the one with credentials. The 401 ends the attempt
    // as a proxy failure instead of an authentication error.
    EXPECT_EQ(tinyproxy.requests().size(), 3u);

    _connectivity->SetProxyCredentials("bob", "right");
    auto right = makeSocket();
    EXPECT_EQ(connectThrough(*right, "localhost", target.port(), tinyproxy.port()), Code::Success);
    // Again two: the bare request and the accepted one, 3 + 2 = 5.
    EXPECT_EQ(tinyproxy.requests().size(), 5u);
    expectTunnelCarries(*right, target);
}

}  // namespace
}  // namespace network
