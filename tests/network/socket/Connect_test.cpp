/*
 * Drives real sockets against loopback peers to pin down how connecting, failing and closing are
 * reported. Each test starts an operation, polls the fixture's loop until the callbacks have
 * recorded their codes, and then compares the codes, the log lines and what the peer saw. Many
 * checks concern order and absence: which callback comes first, and that no further attempt, log
 * line or callback follows. Those absence checks poll or wait a little longer, since a stray event
 * would otherwise be missed.
 */
#include "SocketFixture.h"

#include "network/connectivity/SocketSignals.h"

#include "support/LogCount.h"
#include "support/OpenSslServer.h"
#include "support/RecordingSink.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <thread>

namespace network {
namespace {

using Level = common::ILogger::Level;
using testsupport::countLogged;

// Matches on the beginning only, for log lines whose tail is a system-dependent reason. A search
// from the back limited to position 0 succeeds just for a prefix.
std::size_t countStartingWith(const testsupport::RecordingSink& sink, const std::string& prefix) {
    std::size_t count = 0;
    for (const auto& message : sink.messages()) {
        count += message.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// The address must be a literal: make_address throws on a host name, so no lookup can slip in
// here.
ResolvedEndpoint at(const char* address, std::uint16_t port) {
    return {boost::asio::ip::make_address(address), port};
}

// Three cases share one peer: a refused address followed by a good one, only refused addresses,
// and host strings given in place of a prepared list. Each has its own capture so that the counts
// stay separate.
TEST_F(SocketTest, ResolvedAddressesAreTriedInTurnUntilOneConnects) {
    // Listens on IPv4 only, so the IPv6 loopback refuses.
    testsupport::StreamPeer peer({"waitclose"});
    const std::string v6 = "::1:" + std::to_string(peer.port());
    const std::string v4 = "127.0.0.1:" + std::to_string(peer.port());
    {
        testsupport::LogCapture capture;
        auto socket = makeSocket();
        std::vector<Code> results;
        socket->AsyncDirectConnect(std::deque<ResolvedEndpoint>{at("::1", peer.port()), at("127.0.0.1", peer.port())},
                                   [&](Code code) { results.push_back(code); });
        ASSERT_TRUE(poll([&] { return !results.empty(); }));
        // The extra polling gives a second, unwanted callback the time to show up before the
        // results are compared.
        pollFor(std::chrono::milliseconds(50));
        capture.stop();
        EXPECT_EQ(results, std::vector<Code>{Code::Success});
        EXPECT_TRUE(socket->IsConnected());
        const auto& sink = capture.sink();
        EXPECT_EQ(countLogged(sink, Level::Debug, "Opening socket to " + v6), 1u);
        // The failed first address is logged but not reported to the caller, who gets the single
        // success of the second.
        EXPECT_EQ(countStartingWith(sink, "TCP connection failed when connecting to <" + v6 + ">; reason: "), 1u);
        EXPECT_EQ(countLogged(sink, Level::Debug, "Opening socket to " + v4), 1u);
        EXPECT_EQ(countLogged(sink, Level::Debug, "Connecting to " + v4), 1u);
        EXPECT_EQ(peer.readLine(), "ACCEPTED");
    }
    {
        testsupport::LogCapture capture;
        auto socket = makeSocket();
        std::vector<Code> results;
        // The same address is listed twice on purpose: duplicates are not merged, so there are two
        // failure lines, yet the callback still runs once.
        socket->AsyncDirectConnect(std::deque<ResolvedEndpoint>{at("::1", peer.port()), at("::1", peer.port())},
                                   [&](Code code) { results.push_back(code); });
        ASSERT_TRUE(poll([&] { return !results.empty(); }));
        capture.stop();
        EXPECT_EQ(results, std::vector<Code>{Code::ConnectFailed});
        EXPECT_EQ(countStartingWith(capture.sink(), "TCP connection failed when connecting to <" + v6 + ">"), 2u);
    }
    {
        testsupport::LogCapture capture;
        auto socket = makeSocket();
        // An address literal is used without a lookup, hence no "Resolving" line for it. The same
        // socket object then connects successfully, so a failed attempt must leave it usable.
        EXPECT_EQ(connect(*socket, "::1", peer.port(), false), Code::ConnectFailed);
        EXPECT_EQ(connect(*socket, "localhost", peer.port(), false), Code::Success);
        capture.stop();
        EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Resolving address ::1"), 0u);
        EXPECT_EQ(countLogged(capture.sink(), Level::Debug, "Resolving address localhost"), 1u);
        // The endpoint keeps the name the caller gave, not the address that the lookup found.
        EXPECT_EQ(socket->GetActiveEndpoint(), (Endpoint{"localhost", peer.port()}));
    }
}

TEST_F(SocketTest, WithConnectivityDisabledNothingIsAttemptedAndNothingLogged) {
    testsupport::StreamPeer peer({"waitclose"});
    _connectivity->DisableNetworkConnectivity(true);
    testsupport::LogCapture capture;
    auto socket = makeSocket();
    std::vector<std::string> results;
    // The four calls are checked before the loop is polled, so each callback has to run inside its
    // own call. If they were posted instead, the list would still be empty at the comparison.
    socket->AsyncConnect("localhost", peer.port(), true,
                         [&](Code code) { results.push_back("connect " + std::to_string(code)); });
    socket->AsyncSend(bytes("x"), [&](Code code, unsigned long n) {
        results.push_back("send " + std::to_string(code) + " " + std::to_string(n));
    });
    socket->AsyncReceive(5, [&](Code code, CBYTESubBuffer&& buffer) {
        results.push_back("receive " + std::to_string(code) + " " + std::to_string(buffer.GetLength()));
    });
    // A receive of zero bytes is complete without touching the network, so it reports 0 even here,
    // where the other calls report 10.
    socket->AsyncReceive(0, [&](Code code, CBYTESubBuffer&&) { results.push_back("empty " + std::to_string(code)); });
    EXPECT_EQ(results, (std::vector<std::string>{"connect 10", "send 10 0", "receive 10 0", "empty 0"}));
    pollFor(std::chrono::milliseconds(100));
    capture.stop();
    EXPECT_TRUE(capture.sink().messages().empty());
    // An accepted connection would give an "ACCEPTED" line, so silence from the peer shows that
    // not even a TCP connection was opened.
    EXPECT_EQ(peer.readLine(std::chrono::milliseconds(300)), std::nullopt);
}

TEST_F(SocketTest, AFailedHandshakeClosesTheSocketAndReportsTheTlsError) {
    // The certificate names the right host but is signed by itself, so the failure can only come
    // from the missing trust and not from the host check.
    const auto selfSigned =
        _maker.selfSigned("self", testsupport::CertificateSpec::server("localhost", {"localhost"}));
    testsupport::OpenSslServer untrusted(selfSigned);
    testsupport::LogCapture capture;
    auto socket = makeSocket();
    std::optional<Code> result;
    // Starts as true so that the later check passes only if the callback saw the socket already
    // closed. A caller may therefore start anew from within the callback.
    bool connectedAtCallback = true;
    socket->AsyncConnect("localhost", untrusted.port(), true, [&](Code code) {
        result = code;
        connectedAtCallback = socket->IsConnected();
    });
    ASSERT_TRUE(poll([&] { return result.has_value(); }));
    capture.stop();
    EXPECT_EQ(*result, Code::HandshakeFailed);
    EXPECT_FALSE(connectedAtCallback);

    const auto messages = capture.sink().messages();
    // The log gives the address actually connected to, although the caller asked for localhost.
    const std::string failed = "SSL handshake failed when connecting to <127.0.0.1:" +
                               std::to_string(untrusted.port()) + ">; reason: ";
    const auto line = std::find_if(messages.begin(), messages.end(),
                                   [&](const std::string& m) { return m.rfind(failed, 0) == 0; });
    ASSERT_NE(line, messages.end());
    EXPECT_NE(line->find("certificate verify failed"), std::string::npos) << *line;
    const std::string codes = " [" + std::to_string(ERR_LIB_SSL) + ", 0, " +
                              std::to_string(SSL_R_CERTIFICATE_VERIFY_FAILED) + "]";
    // Compares the end of the line only, because the text between the prefix and the codes comes
    // from the TLS library. The codes are built from its own constants.
    EXPECT_EQ(line->substr(line->size() - codes.size()), codes) << *line;
    // These must be the last two lines: after the failure, pending handlers are cancelled and the
    // TCP socket is shut down, with nothing logged in between or later.
    EXPECT_EQ(std::vector<std::string>(line + 1, messages.end()),
              (std::vector<std::string>{"Canceling pending handlers on TCP socket.", "Shutting down TCP socket."}));

    // The same object makes a fresh TLS session on its next connection.
    testsupport::OpenSslServer trusted(_server);
    EXPECT_EQ(connect(*socket, "localhost", trusted.port(), true), Code::Success);
    EXPECT_TRUE(socket->IsSecureHandshakeComplete());
}

// A close while a read is outstanding: without TLS the close is reported
// first, with TLS the read first and the close once the TLS shutdown is over.
// Over TLS the server's session tickets follow the handshake, so the read
// finds them waiting, processes them and reads on after the close's cancel:
// the close must still end within moments, not at the time-out.
// A certificate of the trusted CA is for the hosts its alternative names
// give: a Common Name that names the host does not make up for them.
TEST_F(SocketTest, ATrustedCertificateWhoseAlternativeNamesMissTheHostIsRefused) {
    // The two certificates mirror each other. The first has localhost only as its Common Name, the
    // second only as an alternative name; both are signed by the trusted root, so the names alone
    // decide the result.
    const auto misnamed = _maker.issue(
        "misnamed", testsupport::CertificateSpec::server("localhost", {"wrong.example.invalid"}), _root);
    const auto named = _maker.issue("named", testsupport::CertificateSpec::server("wrong.example.invalid", {"localhost"}),
                                    _root);
    // Iterates over pointers so that the expected code can be chosen by identity: success for the
    // second certificate, a failed handshake for the first.
    for (const auto* certificate : {&misnamed, &named}) {
        testsupport::StreamPeer peer({"recv:1", "waitclose"},
                                     testsupport::StreamPeer::Tls{certificate->certificate, certificate->key});
        auto socket = makeSocket();
        EXPECT_EQ(connect(*socket, "localhost", peer.port(), true),
                  certificate == &named ? Code::Success : Code::HandshakeFailed)
            << certificate->subject;
    }
}

TEST_F(SocketTest, CloseDuringAReceiveReportsBothInTheOrderOfTheirEnds) {
    testsupport::StreamPeer plainPeer({"waitclose"});
    testsupport::StreamPeer tlsPeer({"waitclose"}, tls());
    const struct {
        bool secure;
        std::uint16_t port;
        std::vector<std::string> order;
    } cases[] = {
        {false, plainPeer.port(), {"close 0", "receive 9"}},
        {true, tlsPeer.port(), {"receive 9", "close 0"}},
    };
    for (const auto& c : cases) {
        // Repeated because the order depends on timing: a wrong order might not appear in a single
        // round.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.secure ? "TLS" : "plain") + " round " + std::to_string(round));
            auto socket = makeSocket();
            ASSERT_EQ(connect(*socket, "localhost", c.port, c.secure), Code::Success);
            // Sleeps without polling, so that whatever the server sends after the handshake is
            // already waiting in the socket when the read starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<std::string> events;
            bool secureAtReceive = false;
            socket->AsyncReceive(10, [&](Code code, CBYTESubBuffer&& buffer) {
                EXPECT_EQ(buffer.GetLength(), 0u);
                // Sampled inside the callback, as the state has changed by the end of the test.
                // Over TLS the read ends while the session is still up, because the close is not
                // finished yet.
                secureAtReceive = socket->IsSecureHandshakeComplete();
                events.push_back("receive " + std::to_string(code));
            });
            socket->AsyncClose([&](Code code) { events.push_back("close " + std::to_string(code)); });
            // Neither call may run a callback directly, even though the close cancels the read:
            // both are reported from the loop.
            EXPECT_TRUE(events.empty());
            // The two-second limit is part of the check: a close that ended only by its time-out
            // would fail here.
            ASSERT_TRUE(poll([&] { return events.size() == 2; }, std::chrono::seconds(2)));
            EXPECT_EQ(events, c.order);
            EXPECT_EQ(secureAtReceive, c.secure);
            EXPECT_FALSE(socket->IsConnected());
            EXPECT_FALSE(socket->IsSecureHandshakeComplete());
        }
    }
}

TEST_F(SocketTest, ACloseEndsTheRemainingConnectAttempts) {
    // Connects to this listener stay pending, which holds the first attempt open long enough for
    // the close to interrupt it. The second address would accept at once if it were tried.
    UnansweringListener full;
    testsupport::StreamPeer next({"waitclose"});

    testsupport::LogCapture capture;
    auto socket = makeSocket();
    std::vector<std::string> events;
    socket->AsyncDirectConnect(
        std::deque<ResolvedEndpoint>{at("127.0.0.1", full.port()), at("127.0.0.1", next.port())},
        [&](Code code) { events.push_back("connect " + std::to_string(code)); });
    // Lets the first attempt get under way, so that the close meets a running connect and not one
    // still to be started.
    pollFor(std::chrono::milliseconds(100));
    socket->AsyncClose([&](Code code) { events.push_back("close " + std::to_string(code)); });
    ASSERT_TRUE(poll([&] { return events.size() == 2; }));
    pollFor(std::chrono::milliseconds(200));
    capture.stop();
    EXPECT_EQ(events, (std::vector<std::string>{"close 0", "connect 2"}));
    EXPECT_FALSE(socket->IsConnected());
    // One line means the first address only. The interrupted attempt must not be taken for an
    // ordinary failure, which would move on to the next address.
    EXPECT_EQ(countStartingWith(capture.sink(), "Opening socket to "), 1u);
    EXPECT_EQ(next.readLine(std::chrono::milliseconds(300)), std::nullopt);
}

TEST_F(SocketTest, AForceCloseEndsATlsConnectionWithoutAwaitingThePeer) {
    // The peers never answer a close-notify.
    testsupport::StreamPeer first({"silent"}, tls());
    testsupport::StreamPeer second({"silent"}, tls());
    // Two sockets in the same situation are compared: one is already closing when the signal is
    // sent, the other is still open.
    auto waiting = makeSocket();
    auto forced = makeSocket();
    ASSERT_EQ(connect(*waiting, "localhost", first.port(), true), Code::Success);
    ASSERT_EQ(connect(*forced, "localhost", second.port(), true), Code::Success);

    bool waitingClosed = false;
    waiting->AsyncClose([&](Code) { waitingClosed = true; });
    // Only the open socket still listens to the signal.
    _connectivity->GetSocketSignals().ForceCloseSockets();
    EXPECT_TRUE(poll([&] { return !forced->IsConnected(); }, std::chrono::seconds(2)));
    // The orderly close has to go on waiting for its peer. Had the signal reached this socket too,
    // its callback would have run or its TLS state would be gone.
    EXPECT_FALSE(waitingClosed);
    EXPECT_TRUE(waiting->IsSecureHandshakeComplete());
}

}  // namespace
}  // namespace network
