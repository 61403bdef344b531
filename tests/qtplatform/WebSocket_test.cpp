// Web sockets of the platform against a web-socket peer of our own
// (tests/peers/websocket_peer.py) over TLS from the test CA, directly and
// through squid with basic authentication.
#include "NetworkFixture.h"

#include "support/RecordingMetricsCollector.h"
#include "support/SquidProxy.h"
#include "support/StreamPeer.h"
#include "support/WebSocketPeer.h"

#include <algorithm>

namespace {

using namespace qtplatformtest;
using testsupport::hexOf;

// What a web socket's handlers were told, in order, on the scheduler's thread.
class Events {
public:
    // Each handler captures this object's address, so an Events must not be copied or moved once
    // made, and must exist for as long as the scheduler may still run the handlers.
    explicit Events(IWebSocket& socket) {
        // Host and port are the proxy's, not the peer's. On a direct connection they are empty and
        // 0 and there are no credentials, which gives "connected :0  " with two blanks at the end;
        // the expected lists need both blanks.
        socket.setConnectedHandler([this](const std::string& host, std::uint16_t port, const std::string& user,
                                          const std::string& password) {
            add("connected " + host + ":" + std::to_string(port) + " " + user + " " + password);
        });
        socket.setDisconnectedHandler([this] { add("disconnected"); });
        socket.setErrorHandler([this](IWebSocket::Error error) { add("error " + std::to_string(error)); });
        socket.setSslErrorHandler([this](const std::vector<SslError::ErrorCode>& codes) {
            std::string text = "ssl";
            for (const auto code : codes) {
                text += " " + std::to_string(code);
            }
            add(text);
        });
        socket.setTextMessageReceivedHandler([this](const std::string& text) { add("text " + text); });
        socket.setBinaryMessageReceivedHandler([this](const std::vector<std::uint8_t>& bytes) {
            add("binary " + hexOf(std::string(bytes.begin(), bytes.end())));
        });
        socket.setTextMessageSentHandler([this](bool whole) { add(std::string("text sent ") + (whole ? "whole" : "part")); });
        socket.setBinaryMessageSentHandler(
            [this](bool whole) { add(std::string("binary sent ") + (whole ? "whole" : "part")); });
        // The number that comes with a pong is dropped, so that the expected lists can be compared
        // as whole texts.
        socket.setPongHandler([this](std::uint64_t, const std::vector<std::uint8_t>& payload) {
            add("pong " + std::string(payload.begin(), payload.end()));
        });
        socket.setProxyAuthenticationRequiredHandler(
            [this](const std::string& host, std::uint16_t port) { add("proxy asks " + host + ":" + std::to_string(port)); });
    }

    // rfind with position 0 can match only at the start of the event, so "connected" does not
    // count a "disconnected", while "error" counts an error of whatever number.
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& event : events) {
            n += event.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    std::vector<std::string> events;

private:
    void add(std::string event) { events.push_back(std::move(event)); }
};

// Adds to the network fixture a metrics collector and helpers for waiting, for reading the peer's
// reports and for reading records. The collector is a member with an initializer, so it exists
// before the constructor's body hands it to the platform.
class WebSocketTest : public NetworkTest {
protected:
    WebSocketTest() { platform->setMetricsCollector(metrics); }

    // Counts from the creation of the Events, not from this call: an event already in the list
    // satisfies the wait at once, so waiting for a second connection on the same socket takes a
    // count of 2.
    bool waitFor(const Events& events, const std::string& prefix, std::size_t count = 1) {
        return runUntil([&] { return events.count(prefix) >= count; });
    }
    // Every report of the peer up to and with the first that begins with the
    // prefix.
    static std::vector<std::string> reportsUntil(testsupport::WebSocketPeer& peer, const std::string& prefix) {
        // The loop also ends when the peer has nothing more to report. The last element therefore
        // begins with the prefix only if that report came, and a caller that relies on it has to
        // check.
        std::vector<std::string> reports;
        while (auto line = peer.next("")) {
            reports.push_back(*line);
            if (line->rfind(prefix, 0) == 0) {
                break;
            }
        }
        return reports;
    }
    std::string localUrl(const testsupport::WebSocketPeer& peer, const std::string& scheme = "https",
                         const std::string& path = "/") const {
        return scheme + "://localhost:" + std::to_string(peer.port()) + path;
    }
    // Turns a record's value into text, so that tests compare strings whatever type was stored. A
    // missing name gives "(none)" and a type other than the two handled gives "(other)"; a number
    // 1 and a text "1" look the same.
    static std::string valueOf(const common::metrics::Record& record, const std::string& name) {
        const auto found = record.values.find(name);
        if (found == record.values.end()) {
            return "(none)";
        }
        if (const auto* text = std::get_if<std::string>(&found->second)) {
            return *text;
        }
        if (const auto* number = std::get_if<std::int32_t>(&found->second)) {
            return std::to_string(*number);
        }
        return "(other)";
    }

    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
};

TEST_F(WebSocketTest, AnHttpsUrlOpensAsWssAndMessagesOfEachKindTravelOnce) {
    testsupport::WebSocketPeer peer(settings.server);
    auto socket = platform->createWebSocket();
    Events events(*socket);
    socket->setRawHeader("Authorization", "Bearer s3cr3t-token");
    socket->setRawHeader("X-Device", "mac \"01\"");
    socket->open("HTTPS://localhost:" + std::to_string(peer.port()) + "/session?next=https://other.example/");

    const auto upgrade = peer.nextUpgrade();
    ASSERT_TRUE(upgrade) << logText();
    EXPECT_EQ(upgrade->path, "/session?next=https://other.example/");
    std::map<std::string, std::string> headers(upgrade->headers.begin(), upgrade->headers.end());
    EXPECT_EQ(headers["Authorization"], "Bearer s3cr3t-token");
    EXPECT_EQ(headers["X-Device"], "mac \"01\"");
    EXPECT_EQ(headers["Sec-WebSocket-Version"], "13");
    ASSERT_TRUE(waitFor(events, "connected"));
    EXPECT_EQ(events.events[0], "connected :0  ");
    // Opening a connected socket must change nothing but the log. The full list of events further
    // down has a single "connected", so the running connection was neither replaced nor announced
    // again.
    socket->open(localUrl(peer, "wss", "/again"));
    EXPECT_TRUE(logged("[ WebSocket ] Trying to open a socket which is already in QAbstractSocket::ConnectedState state."));

    // The accented letter is two bytes in UTF-8, so the peer's report, compared in hex, shows
    // whether the text travelled in that encoding.
    socket->sendTextMessage("h\xC3\xA9llo");
    socket->sendBinaryMessage({0x00, 0x01, 0x02, 0xff});
    socket->ping({'p', '1'});
    ASSERT_TRUE(waitFor(events, "pong"));
    peer.sendText("from the peer");
    // The length is given because the data begins with a zero byte; a string made from the literal
    // alone would be empty.
    peer.sendBinary(std::string("\x00\x7f", 2));
    ASSERT_TRUE(waitFor(events, "binary 007f"));
    socket->close();
    // The peer reports a ping as it reads it, a message as it takes it.
    auto reports = reportsUntil(peer, "closed");
    // The order of the reports before the last may vary, so they are sorted for the comparison.
    // The range stops one short of the end to keep the closing report last, where it has to be.
    std::sort(reports.begin(), reports.end() - 1);
    EXPECT_EQ(reports, (std::vector<std::string>{"binary 000102ff", "ping " + hexOf("p1"),
                                                 "text " + hexOf("h\xC3\xA9llo"), "closed 1000"}));
    ASSERT_TRUE(waitFor(events, "disconnected"));
    // Time for anything late or doubled to arrive: the comparison is with the whole list, so a
    // second "disconnected" would fail it.
    runFor(200ms);
    EXPECT_EQ(events.events,
              (std::vector<std::string>{"connected :0  ", "text sent whole", "binary sent whole", "pong p1",
                                        "text from the peer", "binary 007f", "disconnected"}));

    // The secret header reaches the peer, never the log.
    EXPECT_TRUE(logged("[ WebSocket ]     Name: Authorization - Value: ***"));
    EXPECT_TRUE(logged("[ WebSocket ] opening with URL: \"wss://localhost:"));
    EXPECT_EQ(logText().find("s3cr3t"), std::string::npos);

    const auto records = metrics->snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, "websocket-connected");
    EXPECT_EQ(records[1].tag, "websocket-disconnected");
    // Both records carry the same object value, which is what ties a disconnection to its
    // connection. The URL is in the first record only, in its wss form.
    EXPECT_EQ(valueOf(records[0], "object"), valueOf(records[1], "object"));
    EXPECT_EQ(valueOf(records[0], "object").rfind("0x", 0), 0u);
    EXPECT_EQ(valueOf(records[0], "proxy"), "0");
    EXPECT_EQ(valueOf(records[0], "url"), localUrl(peer, "wss", "/session?next=https://other.example/"));
    // A clean close leaves no error.
    EXPECT_EQ(valueOf(records[1], "error"), "UnknownSocketError");
    EXPECT_NE(valueOf(records[1], "errorstring"), "(none)");
    EXPECT_EQ(valueOf(records[1], "url"), "(none)");
}

TEST_F(WebSocketTest, APeerKilledIsOneLossOfTheLinkAndTheSocketOpensAgain) {
    auto peer = std::make_unique<testsupport::WebSocketPeer>(settings.server);
    auto socket = platform->createWebSocket();
    Events events(*socket);
    socket->open(localUrl(*peer));
    ASSERT_TRUE(waitFor(events, "connected")) << logText();
    peer->kill();
    ASSERT_TRUE(waitFor(events, "disconnected"));
    // Runs on after the disconnection so that an error told twice, or a second "disconnected",
    // would still get into the list.
    runFor(500ms);
    // No closing handshake: the link was lost, not closed.
    EXPECT_EQ(events.events, (std::vector<std::string>{"connected :0  ", "error 1", "disconnected"}));
    // A lost link leaves as many records as an orderly close: one for the connection, one for its
    // end.
    EXPECT_EQ(metrics->snapshot().size(), 2u);

    // The same socket serves the next connection.
    peer = std::make_unique<testsupport::WebSocketPeer>(settings.server);
    // The address is built anew, as the new peer has its own port. The wait asks for 2 connections
    // because the first is still in the list.
    socket->open(localUrl(*peer));
    ASSERT_TRUE(waitFor(events, "connected", 2)) << logText();
}

TEST_F(WebSocketTest, BeforeAnyConnectionSendsFailAndCloseTellsDisconnectedOnceWithoutRecord) {
    auto socket = platform->createWebSocket();
    Events events(*socket);
    // With no connection the send is not silent: its handler is told false, shown as "part", and
    // the log names 0 of 3 bytes. The close that follows still tells of a disconnection, but no
    // metrics record is made, as there was no connection to report on.
    socket->sendTextMessage("abc");
    socket->close();
    ASSERT_TRUE(waitFor(events, "disconnected"));
    runFor(300ms);
    EXPECT_EQ(events.events, (std::vector<std::string>{"text sent part", "disconnected"}));
    EXPECT_TRUE(logged("[ WebSocket ] failed to send the whole text message, only 0 of 3 Byte(s)"));
    EXPECT_TRUE(metrics->snapshot().empty());
    EXPECT_TRUE(logged("[ WebSocket ] DisconnectedHandler returned"));
}

// A close while the first open is still under way ends that open: told of
// the disconnection once, the owner must not find a link to the peer behind
// it. The socket then opens as before.
TEST_F(WebSocketTest, ACloseWhileTheFirstOpenIsUnderWayEndsItAndTellsDisconnectedOnce) {
    testsupport::WebSocketPeer peer(settings.server);
    auto socket = platform->createWebSocket();
    Events events(*socket);
    socket->open(localUrl(peer));
    // Called straight after the open, without running the scheduler in between, so the caller has
    // not yet been told of a connection when it closes.
    socket->close();
    ASSERT_TRUE(waitFor(events, "disconnected"));

    // Nothing of the first open comes between its end and the next open.
    socket->open(localUrl(peer, "https", "/again"));
    ASSERT_TRUE(waitFor(events, "connected")) << logText();
    // Exactly two events: a "connected" of the first open, an error or a second "disconnected"
    // would make it more. The assertion also guards the two lines that index the list.
    ASSERT_EQ(events.events.size(), 2u) << ::testing::PrintToString(events.events);
    EXPECT_EQ(events.events[0], "disconnected");
    EXPECT_EQ(events.events[1].rfind("connected ", 0), 0u) << events.events[1];

    // The peer has seen the second connection; whether the first open got
    // as far as the peer depends on how soon the close came, and when it
    // did, that connection is closed too.
    const std::vector<std::string> reports = reportsUntil(peer, "connected /again");
    ASSERT_FALSE(reports.empty());
    ASSERT_EQ(reports.back(), "connected /again") << ::testing::PrintToString(reports);
    const bool closedBefore = std::any_of(reports.begin(), reports.end(),
                                          [](const std::string& line) { return line.rfind("closed", 0) == 0; });
    // The count compares whole lines, so "connected /" does not include "connected /again". If the
    // first open did reach the peer, its end is either among the reports read so far or must still
    // come; the peer is asked for more only in the second case. If it did not, there was no
    // earlier connection that could have closed.
    if (std::count(reports.begin(), reports.end(), "connected /") != 0) {
        EXPECT_TRUE(closedBefore || peer.next("closed")) << "the closed socket still holds its link";
    } else {
        EXPECT_FALSE(closedBefore) << ::testing::PrintToString(reports);
    }
}

TEST_F(WebSocketTest, AnUntrustedPeerFailsWithItsSslErrorsUnlessTheyAreIgnored) {
    const auto selfSigned =
        settings.maker.selfSigned("self", testsupport::CertificateSpec::server("localhost", {"localhost"}));
    // One peer serves both halves. In the first the handler gets the single code 9, then one error
    // and the disconnection; in the second the same code is on the ignore list, so the connection
    // opens and the SSL handler is not called at all.
    testsupport::WebSocketPeer peer(selfSigned);
    {
        auto socket = platform->createWebSocket();
        Events events(*socket);
        socket->open(localUrl(peer));
        ASSERT_TRUE(waitFor(events, "disconnected")) << logText();
        runFor(200ms);
        EXPECT_EQ(events.events, (std::vector<std::string>{"ssl 9", "error 13", "disconnected"}));
    }
    auto socket = platform->createWebSocket();
    Events events(*socket);
    socket->ignoreSslErrors({SslError::SelfSignedCertificate});
    socket->open(localUrl(peer));
    ASSERT_TRUE(waitFor(events, "connected")) << logText();
    EXPECT_EQ(events.count("ssl"), 0u);
}

// Signed by the trusted CA for the Common Name localhost, but its alternative
// names are another host's: refused, as a failed handshake; a caller that
// ignores a host-name mismatch gets through.
TEST_F(WebSocketTest, ACertificateWhoseAlternativeNamesMissTheHostIsRefusedWhateverItsCommonName) {
    const auto misnamed = settings.maker.issue(
        "misnamed", testsupport::CertificateSpec::server("localhost", {"wrong.example.invalid"}), settings.ca);
    testsupport::WebSocketPeer peer(misnamed);
    {
        auto socket = platform->createWebSocket();
        Events events(*socket);
        socket->open(localUrl(peer));
        ASSERT_TRUE(waitFor(events, "disconnected")) << logText();
        runFor(200ms);
        // The events have the same shape as for an untrusted peer, with 22 in place of 9. As the
        // chain itself is good, the mismatch is the only code listed, and ignoring that one code
        // is enough to connect below.
        EXPECT_EQ(events.events, (std::vector<std::string>{"ssl 22", "error 13", "disconnected"}));
        EXPECT_TRUE(logged("[ WebSocket ] the server's certificate does not name the host localhost"));
    }
    auto socket = platform->createWebSocket();
    Events events(*socket);
    socket->ignoreSslErrors({SslError::HostNameMismatch});
    socket->open(localUrl(peer));
    ASSERT_TRUE(waitFor(events, "connected")) << logText();
    EXPECT_EQ(events.count("ssl"), 0u);
}

// How a scripted peer ends the link decides what the caller hears: a close
// frame is a clean end; a TCP close without one, or a refused upgrade, is an
// error (once), then the disconnection.
TEST_F(WebSocketTest, AnEndWithoutACloseFrameIsAnErrorAndARefusedUpgradeOneError) {
    // One scripted peer: the steps it plays in order and the complete list of events that the
    // caller must then have heard.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> events;
    };
    // The two refusals differ only in when the peer closes: at once, or 2000 ms after its answer.
    // The expected events are the same, so the refusal has to count as one error whether the link
    // goes down with it or stays up.
    const Case cases[] = {
        {"a close frame", {"wsaccept", "hex:880203e8", "waitclose"}, {"connected :0  ", "disconnected"}},
        {"a TCP close without a close frame", {"wsaccept", "sleep:100", "close"},
         {"connected :0  ", "error 1", "disconnected"}},
        {"a refused upgrade", {"request", "text:HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\n\r\nrefused", "close"},
         {"error 0", "disconnected"}},
        {"a refused upgrade on a link the peer keeps open",
         {"request", "text:HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\n\r\nrefused", "sleep:2000", "close"},
         {"error 0", "disconnected"}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure's output; without it the cases could not be told apart
        // there. A failed wait below leaves the whole test, so the cases after it are not run.
        SCOPED_TRACE(c.name);
        testsupport::StreamPeer peer(c.steps);
        auto socket = platform->createWebSocket();
        Events events(*socket);
        // Plain ws, because the script's steps are sent as they stand, without TLS around them.
        socket->open("ws://127.0.0.1:" + std::to_string(peer.port()) + "/backend");
        ASSERT_TRUE(waitFor(events, "disconnected")) << logText();
        runFor(300ms);
        EXPECT_EQ(events.events, c.events) << joined(events.events);
    }
}

// Through squid, which wants basic authentication: the first attempt asks
// for credentials, the next offers them.
TEST_F(WebSocketTest, ThroughAnAuthenticatingProxyTheAnswerServesTheNextOpen) {
    testsupport::SquidProxy squid({{"alice", "s3cret"}}, {kProxiedHost});
    settings.setSystemProxy(squid.port());
    std::vector<std::string> accepted;
    // Notes proxy and user but not the password, so a failure's output does not print it from this
    // list.
    platform->setProxyCredentialsAcceptedHandler(
        [&](const std::string& host, std::uint16_t port, const std::string& user, const std::string&) {
            accepted.push_back(host + ":" + std::to_string(port) + " " + user);
        });
    testsupport::WebSocketPeer peer(settings.server);
    auto socket = platform->createWebSocket();
    Events events(*socket);
    const std::string url = "https://" + std::string(kProxiedHost) + ":" + std::to_string(peer.port()) + "/backend";
    const std::string proxy = "127.0.0.1:" + std::to_string(squid.port());

    socket->open(url);
    ASSERT_TRUE(waitFor(events, "proxy asks")) << logText();
    EXPECT_EQ(events.events[0], "proxy asks " + proxy);
    // Waits until the first attempt has ended, since an open on a socket that is still in use
    // would be turned down. The same socket then makes the second attempt with the credentials set
    // on it.
    ASSERT_TRUE(waitFor(events, "disconnected")) << logText();

    socket->setProxyCredentials(L"alice", L"s3cret");
    socket->open(url);
    ASSERT_TRUE(waitFor(events, "connected")) << logText();
    // Unlike on a direct connection, the handler is given the proxy's address and the credentials
    // that were used.
    EXPECT_EQ(events.events.back(), "connected " + proxy + " alice s3cret");
    ASSERT_TRUE(peer.nextUpgrade());
    // The platform's handler for accepted credentials is separate from the socket's, so its call
    // is waited for on its own instead of being taken to have come with "connected".
    ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
    EXPECT_EQ(accepted, std::vector<std::string>{proxy + " alice"});
    const auto records = metrics->snapshot();
    ASSERT_FALSE(records.empty());
    // The last record belongs to the second open; its proxy value is "1" where the direct
    // connection has "0".
    EXPECT_EQ(valueOf(records.back(), "proxy"), "1");
}

}  // namespace
