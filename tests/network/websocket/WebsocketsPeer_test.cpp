// The web-socket client against an independent server: Python's websockets
// package (tests/peers/websocket_peer.py).
#include "WebSocketFixture.h"

#include "support/HexText.h"
#include "support/WebSocketPeer.h"

namespace network {
namespace {

using testsupport::hexOf;

// Over ws and, with the parameter, over wss from the test CA.
class AgainstWebsockets : public WebSocketTest, public testing::WithParamInterface<bool> {
protected:
    // The parameter picks the transport once, while the peer is built: true hands it a certificate
    // for wss, false an empty optional for plain ws. Each parameterised run therefore gets a peer
    // of its own.
    explicit AgainstWebsockets(bool echo = false)
        : _peer(GetParam() ? std::optional<testsupport::TestCertificate>(_server) : std::nullopt, echo) {}

    // The scheme comes from the same parameter that gave the peer its certificate, so client and
    // server agree on TLS. The port is asked of the peer because it is not fixed here.
    std::string url(const std::string& path = "/") const {
        return std::string(GetParam() ? "wss" : "ws") + "://localhost:" + std::to_string(_peer.port()) + path;
    }

    testsupport::WebSocketPeer _peer;
};

// Echoing is chosen when the peer is constructed, so the test that needs it has a fixture of its
// own instead of switching the mode later.
class EchoingWebsockets : public AgainstWebsockets {
protected:
    EchoingWebsockets() : AgainstWebsockets(true) {}
};

TEST_P(EchoingWebsockets, EchoesPayloadsOfEachLengthClass) {
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url()).status, 101);
    // The sizes sit on the borders of the WebSocket length encodings: up to 125 the length fits
    // the 7-bit field, 126 to 65535 take a 16-bit extension, and from 65536 on a 64-bit one. The
    // last is 1048576 bytes.
    for (const std::size_t size : {0ul, 125ul, 126ul, 65535ul, 65536ul, 1ul << 20}) {
        const std::string payload = pattern(size);
        EXPECT_EQ(send(*webSocket, payload), ITCPSocket::Success) << size;
        const Received echo = receive(*webSocket);
        EXPECT_EQ(echo.code, ITCPSocket::Success) << size;
        // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not up to a megabyte
        // of payload.
        EXPECT_TRUE(echo.payload == payload) << size << " bytes, " << echo.payload.size() << " came back";
        EXPECT_EQ(_peer.next("echoed "), "echoed binary " + std::to_string(size));
    }
}

TEST_P(AgainstWebsockets, UpgradeIsAcceptedWithAFreshKeyAndTheCallersHeaders) {
    std::vector<std::string> keys;
    // Two connections are needed because a fresh key can only be shown by comparing it with
    // another.
    for (int i = 0; i < 2; ++i) {
        auto webSocket = makeWebSocket();
        ASSERT_EQ(connect(*webSocket, url("/session?id=7"), {{"X-Session", "7"}}).status, 101);
        const auto upgrade = _peer.nextUpgrade();
        ASSERT_TRUE(upgrade);
        EXPECT_EQ(upgrade->path, "/session?id=7");
        // Indexing the map yields an empty string for an absent header, so a missing one fails its
        // comparison below.
        std::map<std::string, std::string> headers(upgrade->headers.begin(), upgrade->headers.end());
        EXPECT_EQ(headers["X-Session"], "7");
        EXPECT_EQ(headers["Sec-WebSocket-Version"], "13");
        EXPECT_EQ(headers.count("Sec-WebSocket-Protocol") + headers.count("Sec-WebSocket-Extensions") +
                      headers.count("Origin"),
                  0u);
        keys.push_back(headers["Sec-WebSocket-Key"]);
    }
    // The key is 16 random bytes in base64: six groups of four characters, padding included, make
    // 24.
    EXPECT_EQ(keys[0].size(), 24u);
    EXPECT_NE(keys[0], keys[1]);
}

TEST_P(AgainstWebsockets, ServerPingGetsAnIdenticalPongAndNoReceive) {
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url()).status, 101);
    // The receive is outstanding before the ping is sent, so a ping wrongly delivered as data
    // would complete it and show in its call count.
    auto pending = startReceive(*webSocket);
    // The length is given because the payload begins with a NUL: 2 bytes, the 12 of the words and
    // the final 0xFF make 15.
    const std::string payload("\x00\x01ping payload\xff", 15);
    _peer.ping(payload);
    const auto pong = nextPolling(_peer, "pong ");
    // The client answered while waiting for data; the receive goes on.
    pollFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(pending->calls > 0);
    _peer.sendBinary("after the ping");
    EXPECT_TRUE(poll([&] { return pending->calls > 0; }));
    EXPECT_EQ(pong, "pong " + hexOf(payload));
    EXPECT_EQ(pending->code, ITCPSocket::Success);
    EXPECT_EQ(pending->payload, "after the ping");
}

TEST_P(AgainstWebsockets, ServerCloseIsEchoedWithItsCode) {
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url()).status, 101);
    auto pending = startReceive(*webSocket);
    // 4321 lies in the range 4000 to 4999 that the protocol leaves to applications, so it cannot
    // be mistaken for a standard code.
    _peer.close(4321);
    EXPECT_TRUE(poll([&] { return pending->calls > 0; }));
    EXPECT_EQ(pending->code, ITCPSocket::ConnectionClosed);
    EXPECT_EQ(_peer.next("closed "), "closed 4321");
}

TEST_P(AgainstWebsockets, ClientCloseCarriesNoCodeAndTheServersAnswerEndsTheReceive) {
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url()).status, 101);
    EXPECT_EQ(send(*webSocket, "last"), ITCPSocket::Success);
    auto pending = startReceive(*webSocket);
    bool closeWritten = false;
    webSocket->Close([&] { closeWritten = true; });
    // The close callback and the end of the receive are separate events, and the wait needs both
    // without assuming which comes first.
    EXPECT_TRUE(poll([&] { return closeWritten && pending->calls > 0; }));
    EXPECT_EQ(pending->code, ITCPSocket::ConnectionClosed);
    EXPECT_EQ(_peer.next("binary "), "binary " + hexOf("last"));
    // 1005: a close frame without a status code.
    EXPECT_EQ(_peer.next("closed "), "closed 1005");
}

INSTANTIATE_TEST_SUITE_P(Transport, AgainstWebsockets, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Wss" : "Ws"; });
// GoogleTest does not carry an instantiation over to a derived fixture, so the echoing suite needs
// this one of its own.
INSTANTIATE_TEST_SUITE_P(Transport, EchoingWebsockets, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Wss" : "Ws"; });

}  // namespace
}  // namespace network
