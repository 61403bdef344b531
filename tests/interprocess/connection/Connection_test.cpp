// The connection state machine on virtual time over in-memory queues: the
// handshake and its time-out, keep-alive and ping time-out, orderly close,
// the frame filter and sends outside connected. Times are counted from the
// connection's creation: its 100 ms timer ticks at about 100 ms, 200 ms, ...
#include "interprocess/connection/IConnection.h"

#include "persistence/Json.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/interprocess/ReceivedFrame.h"
#include "support/interprocess/VirtualTimeIpc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using Level = common::ILogger::Level;
using Events = std::vector<std::string>;

std::string textOf(const protocol::Root& root) {
    std::string text;
    persistence::json_serialize(root, text);
    return text;
}

// The command name ("Ping", "ConnectTo", ...) of a frame's payload.
std::string commandOf(const std::string& payload) {
    protocol::Root root;
    if (!persistence::json_deserialize(payload, root)) {
        return "junk";
    }
    return std::visit(
        [](const auto& command) { return persistence::undecoratedTypeName<std::decay_t<decltype(command)>>(); },
        root.command);
}

class RecordingDelegate : public IConnectionDelegate {
public:
    void onConnectionDisconnected(const IConnection& c) override {
        events.push_back("disconnected " + c.getParticipantName());
    }
    void onConnectionConnecting(const IConnection&) const override { events.push_back("connecting"); }
    void onConnectionConnected(const IConnection& c) override {
        events.push_back("connected " + c.getParticipantName());
    }
    void onConnectionDisconnecting(const IConnection&) const override { events.push_back("disconnecting"); }
    void onConnectionListening(const IConnection&) override { events.push_back("listening"); }
    void onConnectionConnectRequest(const IConnection&, const std::string& name) override {
        events.push_back("request " + name);
        if (onRequest) {
            onRequest(name);
        }
    }
    void onConnectionDataReceived(const IConnection&, const std::string& data) override {
        events.push_back("data " + data);
    }
    void onConnectionSynchronousDataReceived(const IConnection&, const std::string& data) override {
        events.push_back("sync " + data);
    }

    mutable Events events;
    std::function<void(const std::string&)> onRequest;
};

class ConnectionTest : public testing::Test {
protected:
    std::unique_ptr<IConnection> outgoing(const std::shared_ptr<IAsynchronousDataLink>& link,
                                          RecordingDelegate& delegate) {
        auto connection = IConnection::create(link, *ipc.scheduler, ipc.clock);
        connection->setDelegate(&delegate);
        return connection;
    }
    std::unique_ptr<IConnection> perPeer(const std::shared_ptr<IAsynchronousDataLink>& link, const std::string& peer,
                                         RecordingDelegate& delegate) {
        auto connection = IConnection::create(link, *ipc.scheduler, peer, ipc.clock);
        connection->setDelegate(&delegate);
        return connection;
    }
    // The raw peer sends a command to "AttendedUi".
    void peerSends(const protocol::Root& root, bool toListener = false, bool sync = false) {
        const std::string text = textOf(root);
        ASSERT_TRUE(peer->send("AttendedUi", {text.begin(), text.end()},
                               FrameOptions().withId(++peerId).synchronous(sync).forListener(toListener).quiet()));
    }
    // The commands waiting in the raw peer's queue, by name; keep-alives
    // only when asked for.
    std::vector<std::string> peerReceived(bool keepAlive = false) {
        std::vector<std::string> names;
        for (auto frame = testsupport::receiveFrame(*peer); frame.ok; frame = testsupport::receiveFrame(*peer)) {
            const std::string name = commandOf(frame.payload);
            if (keepAlive || (name != "Ping" && name != "Pong")) {
                names.push_back(name);
            }
        }
        return names;
    }
    std::size_t logged(Level level, const std::string& message) {
        capture.stop();
        return testsupport::countLogged(capture.sink(), level, message);
    }

    testsupport::LogCapture capture;
    testsupport::VirtualTimeIpc ipc;
    std::shared_ptr<IAsynchronousDataLink> ui = ipc.link("AttendedUi");
    // "Attended" played by hand.
    std::unique_ptr<IDataLink> peer = ipc.rawPeer("Attended");
    std::int64_t peerId = 100;
    RecordingDelegate delegate;
};

TEST_F(ConnectionTest, HandshakeAcceptedBindsBothSidesAndCarriesDataBothWays) {
    peer.reset();
    auto service = ipc.link("Attended");
    RecordingDelegate listenerEvents;
    RecordingDelegate peerEvents;
    auto listener = outgoing(service, listenerEvents);
    std::unique_ptr<IConnection> accepted;
    listenerEvents.onRequest = [&](const std::string& name) { accepted = perPeer(service, name, peerEvents); };
    listener->listen();
    auto connection = outgoing(ui, delegate);
    connection->connect("Attended", [&](bool ok) { delegate.events.push_back("completion " + std::to_string(ok)); });
    ipc.advance(500ms);

    // The caller hears the result before the delegate hears of the state.
    EXPECT_EQ(delegate.events, (Events{"connecting", "completion 1", "connected Attended"}));
    EXPECT_EQ(listenerEvents.events, (Events{"listening", "request AttendedUi"}));
    EXPECT_EQ(peerEvents.events, (Events{"connected AttendedUi"}));
    EXPECT_EQ(connection->getParticipantName(), "Attended");
    EXPECT_EQ(listener->getParticipantName(), "");

    std::vector<bool> sent;
    connection->send("hello", [&](bool ok) { sent.push_back(ok); });
    accepted->send("back", [&](bool ok) { sent.push_back(ok); });
    ipc.advance(500ms);
    EXPECT_EQ(sent, (std::vector<bool>{true, true}));
    EXPECT_EQ(peerEvents.events.back(), "data hello");
    EXPECT_EQ(delegate.events.back(), "data back");
    EXPECT_EQ(logged(Level::Info, "connection accepted from: Attended"), 1u);
}

TEST_F(ConnectionTest, HandshakeRejectedByAListenerWithoutDelegate) {
    peer.reset();
    auto service = ipc.link("Attended");
    auto listener = IConnection::create(service, *ipc.scheduler, ipc.clock);
    listener->listen();
    auto connection = outgoing(ui, delegate);
    bool result = true;
    connection->connect("Attended", [&](bool ok) { result = ok; });
    ipc.advance(500ms);
    EXPECT_FALSE(result);
    // The peer is still named while the delegate hears of it, then forgotten.
    EXPECT_EQ(delegate.events, (Events{"connecting", "disconnected Attended"}));
    EXPECT_EQ(connection->getParticipantName(), "");
    EXPECT_EQ(logged(Level::Error, "connection request rejected"), 1u);
}

TEST_F(ConnectionTest, HandshakeTimesOutOnThe71stTickAndALateAnswerIsDropped) {
    auto connection = outgoing(ui, delegate);
    int results = 0;
    bool result = true;
    connection->connect("Attended", [&](bool ok) {
        ++results;
        result = ok;
    });
    ipc.advance(50ms);
    const auto request = testsupport::receiveFrame(*peer);
    EXPECT_TRUE(request.toListener);
    EXPECT_EQ(request.payload, textOf(protocol::Root{protocol::ConnectTo{"Attended", "AttendedUi"}}));

    ipc.advance(7000ms);  // 7.05 s: 70 ticks
    EXPECT_EQ(results, 0);
    ipc.advance(100ms);  // 7.15 s: the 71st
    EXPECT_EQ(results, 1);
    EXPECT_FALSE(result);
    EXPECT_EQ(delegate.events, (Events{"connecting", "disconnected Attended"}));

    peerSends(protocol::Root{protocol::ConnectAccepted{"Attended"}});
    ipc.advance(500ms);
    EXPECT_EQ(results, 1);
    EXPECT_EQ(delegate.events.size(), 2u);
    EXPECT_EQ(logged(Level::Error, "timeout"), 1u);
}

TEST_F(ConnectionTest, UnreachablePeerFailsAtOnceAndLeavesTheConnectionInInit) {
    auto connection = outgoing(ui, delegate);
    std::vector<bool> results;
    connection->connect("Nobody", [&](bool ok) { results.push_back(ok); });
    ipc.advance(50ms);
    EXPECT_EQ(results, (std::vector<bool>{false}));
    EXPECT_EQ(delegate.events, (Events{"disconnected Nobody"}));
    // Back in init, it may try again.
    connection->connect("Attended", [&](bool ok) { results.push_back(ok); });
    ipc.advance(50ms);
    peerSends(protocol::Root{protocol::ConnectAccepted{"Attended"}});
    ipc.advance(200ms);
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(logged(Level::Error, "unable to connect to 'Nobody'"), 1u);
}

// Ping times come from the steady clock: on virtual time the wall clock
// hardly moves, and a silent peer is given up all the same.
TEST_F(ConnectionTest, FirstPingOnThe11thTickAndASilentPeerIsGivenUpByPingTimeout) {
    auto connection = perPeer(ui, "Attended", delegate);
    ipc.advance(1095ms);
    EXPECT_EQ(delegate.events, (Events{"connected Attended"}));
    EXPECT_TRUE(peerReceived(true).empty());
    ipc.advance(15ms);  // 1.11 s
    EXPECT_EQ(peerReceived(true), (std::vector<std::string>{"Ping"}));

    // The ping went out in second 1; the check in second 12 is the first at
    // which 11 whole seconds have passed.
    ipc.advance(10940ms);  // 12.05 s
    EXPECT_EQ(delegate.events.size(), 1u);
    ipc.advance(100ms);  // 12.15 s
    EXPECT_EQ(delegate.events, (Events{"connected Attended", "disconnected Attended"}));
    // No second ping while the first is unanswered; the peer, should it be
    // there still, hears that the connection is closed.
    EXPECT_EQ(peerReceived(true), (std::vector<std::string>{"Disconnect"}));
    EXPECT_EQ(logged(Level::Error, "ping timeout"), 1u);
}

// A request handled after a failure asked for init, but before the switch
// ran, belongs to a state that is being left: its send's result must not
// move the connection once more. Here the peer's queue is full: the data
// does not go in, and the close request asked for behind it is not tried.
TEST_F(ConnectionTest, RequestCaughtBehindAFailureDoesNotMoveTheConnectionAgain) {
    auto connection = perPeer(ui, "Attended", delegate);
    ipc.advance(500ms);
    while (ipc.queues->put(std::string(testsupport::VirtualTimeIpc::kPrefix) + "_Attended", {'?'})) {
    }
    std::vector<bool> results;
    connection->send("lost", [&](bool sent) { results.push_back(sent); });
    connection->disconnect();
    ipc.advance(5000ms);
    EXPECT_EQ(results, (std::vector<bool>{false}));
    EXPECT_EQ(delegate.events, (Events{"connected Attended", "disconnected Attended"}));
    EXPECT_EQ(logged(Level::Error, "unable to send message"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning, "unable to send disconnect message"), 1u);
}

TEST_F(ConnectionTest, AnyPongAnswersAndPingsFollowEvery11Ticks) {
    auto connection = perPeer(ui, "Attended", delegate);
    int pings = 0;
    for (int step = 0; step < 300; ++step) {
        ipc.advance(100ms);
        for (const auto& name : peerReceived(true)) {
            if (name == "Ping") {
                ++pings;
                protocol::Pong pong;
                pong.id = "not-its-id";
                peerSends(protocol::Root{pong});
            }
        }
    }
    // 30 s at one ping per 1.1 s.
    EXPECT_EQ(pings, 27);
    EXPECT_EQ(delegate.events, (Events{"connected Attended"}));
    EXPECT_EQ(logged(Level::Warning, "Time between Ping and Pong is greater then 10 second. 11"), 0u);
}

TEST_F(ConnectionTest, LatePongIsWarnedAboutWhileStillConnected) {
    auto connection = perPeer(ui, "Attended", delegate);
    ipc.advance(1110ms);
    EXPECT_EQ(peerReceived(true), (std::vector<std::string>{"Ping"}));
    // Read in second 12, 11 whole seconds after the ping, before the check
    // that would give it up.
    ipc.advance(10840ms);  // 11.95 s
    protocol::Pong pong;
    pong.id = "late";
    peerSends(protocol::Root{pong});
    ipc.advance(200ms);
    EXPECT_EQ(delegate.events, (Events{"connected Attended"}));
    EXPECT_EQ(logged(Level::Warning, "Time between Ping and Pong is greater then 10 second. 11"), 1u);
}

TEST_F(ConnectionTest, OrderlyCloseWithThePeersAnswer) {
    peer.reset();
    auto service = ipc.link("Attended");
    RecordingDelegate serviceEvents;
    auto connection = perPeer(ui, "Attended", delegate);
    auto other = perPeer(service, "AttendedUi", serviceEvents);
    ipc.advance(50ms);
    connection->disconnect();
    ipc.advance(500ms);
    EXPECT_EQ(delegate.events, (Events{"connected Attended", "disconnecting", "disconnected Attended"}));
    EXPECT_EQ(serviceEvents.events, (Events{"connected AttendedUi", "disconnected AttendedUi"}));
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info, "disconnected"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info, "shutdown received"), 1u);
}

TEST_F(ConnectionTest, OrderlyCloseWithoutAnAnswerEndsOnThe21stTick) {
    auto connection = perPeer(ui, "Attended", delegate);
    ipc.advance(50ms);
    connection->disconnect();
    ipc.advance(1000ms);
    EXPECT_EQ(peerReceived(), (std::vector<std::string>{"Disconnect"}));
    ipc.advance(1000ms);  // 2.05 s: 20 ticks in disconnecting
    EXPECT_EQ(delegate.events, (Events{"connected Attended", "disconnecting"}));
    ipc.advance(100ms);  // 2.15 s: the 21st
    EXPECT_EQ(delegate.events, (Events{"connected Attended", "disconnecting", "disconnected Attended"}));
    EXPECT_EQ(logged(Level::Warning, "disconnect timeout"), 1u);
}

TEST_F(ConnectionTest, SendsOutsideConnectedFailAtOnce) {
    auto idle = outgoing(ui, delegate);
    RecordingDelegate listenerEvents;
    auto listener = outgoing(ui, listenerEvents);
    listener->listen();
    RecordingDelegate connectingEvents;
    auto connecting = outgoing(ui, connectingEvents);
    connecting->connect("Attended", [](bool) {});
    ipc.advance(50ms);
    ASSERT_EQ(connectingEvents.events, (Events{"connecting"}));

    for (IConnection* connection : {idle.get(), listener.get(), connecting.get()}) {
        std::vector<bool> results;
        connection->send("x", [&](bool ok) { results.push_back(ok); });
        ipc.advance(10ms);
        EXPECT_EQ(results, (std::vector<bool>{false}));
        EXPECT_FALSE(connection->synchronousSend("x"));
    }
    EXPECT_EQ(peerReceived(), (std::vector<std::string>{"ConnectTo"}));
}

TEST_F(ConnectionTest, FramesReachOnlyTheConnectionTheyAreFor) {
    auto listener = outgoing(ui, delegate);
    listener->listen();
    RecordingDelegate peerEvents;
    auto connection = perPeer(ui, "Attended", peerEvents);
    ipc.advance(50ms);

    // A payload without a command reads as an empty ConnectTo: no request.
    peerSends(protocol::Root{protocol::ConnectTo{}}, true);
    peerSends(protocol::Root{protocol::ConnectTo{"AttendedUi", "Attended"}}, true);
    ipc.advance(300ms);
    EXPECT_EQ(delegate.events, (Events{"listening", "request Attended"}));
    // Not for the listener, which has no participant.
    peerSends(protocol::Root{protocol::Data{"to the peer"}});
    peerSends(protocol::Root{protocol::Data{"sync"}}, false, true);
    ipc.advance(300ms);
    // Read in one poll: the synchronous frame reaches the delegate at once,
    // the other through the connection's own queue.
    EXPECT_EQ(peerEvents.events, (Events{"connected Attended", "sync sync", "data to the peer"}));
    EXPECT_EQ(delegate.events.size(), 2u);
    // The listener's delegate made nothing, yet it accepted; the synchronous
    // frame was echoed.
    const auto answers = peerReceived();
    EXPECT_EQ(answers, (std::vector<std::string>{"ConnectAccepted", "Data"}));

    // A former listener takes handshakes without answering until it listens again.
    listener->disconnect();
    ipc.advance(50ms);
    peerSends(protocol::Root{protocol::ConnectTo{"AttendedUi", "Attended"}}, true);
    ipc.advance(200ms);
    EXPECT_TRUE(peerReceived().empty());
    listener->listen();
    peerSends(protocol::Root{protocol::ConnectTo{"AttendedUi", "Attended"}}, true);
    ipc.advance(200ms);
    EXPECT_EQ(peerReceived(), (std::vector<std::string>{"ConnectAccepted"}));
    EXPECT_EQ(delegate.events,
              (Events{"listening", "request Attended", "disconnected ", "listening", "request Attended"}));
    // The per-peer connection sees every handshake but takes none.
    EXPECT_EQ(logged(Level::Error, "Listener is null."), 4u);
}

TEST_F(ConnectionTest, DestroyedConnectionCallsNoCompletionAndSendsNothing) {
    std::vector<bool> results;
    auto queued = perPeer(ui, "Attended", delegate);
    queued->send("never", [&](bool ok) { results.push_back(ok); });
    queued.reset();
    // This one's frame is already on the data link's queue when it goes.
    auto handedOn = perPeer(ui, "Attended", delegate);
    ipc.advance(5ms);
    handedOn->send("late", [&](bool ok) { results.push_back(ok); });
    ipc.scheduler->advanceTicks(1);
    handedOn.reset();
    ipc.advance(200ms);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(delegate.events, (Events{"connected Attended"}));
    // Not even the frame that waited on the data link's queue goes out.
    EXPECT_TRUE(peerReceived().empty());
}

// The transport's text of a message whose envelope holds that type.
std::string transportText(const std::string& type) {
    return R"({"data":{"id":"a1B2c3D4e5","json":"{\"message\":{\"$\":\")" + type +
           R"(\"}}","$":"Message"}})";
}

// The answer and the first data of the peer come in one poll: the data, read
// before the switch to connected has run, is handed over right after it.
TEST_F(ConnectionTest, DataThatComesWithTheAcceptanceIsHandedOverOnceConnected) {
    auto connection = outgoing(ui, delegate);
    connection->connect("Attended", [&](bool ok) { delegate.events.push_back("completion " + std::to_string(ok)); });
    ipc.advance(50ms);
    ASSERT_EQ(peerReceived(), (std::vector<std::string>{"ConnectTo"}));
    peerSends(protocol::Root{protocol::ConnectAccepted{"Attended"}});
    peerSends(protocol::Root{protocol::Data{"first"}});
    peerSends(protocol::Root{protocol::Data{"second"}});
    ipc.advance(200ms);
    EXPECT_EQ(delegate.events,
              (Events{"connecting", "completion 1", "connected Attended", "data first", "data second"}));
}

// A message that no state takes is lost, and said so by its type; a message
// that came before the peer accepted was never the connection's.
TEST_F(ConnectionTest, DataOutsideConnectedIsToldLostByItsType) {
    auto connection = outgoing(ui, delegate);
    connection->connect("Attended", nullptr);
    ipc.advance(50ms);
    peerSends(protocol::Root{protocol::Data{transportText("ChatMessage")}});
    peerSends(protocol::Root{protocol::Data{R"({"data":{"id":"a1B2c3D4e5","$":"Ack"}})"}});
    ipc.advance(200ms);
    EXPECT_EQ(delegate.events, (Events{"connecting"}));
    connection.reset();

    auto closing = perPeer(ui, "Attended", delegate);
    ipc.advance(50ms);
    closing->disconnect();
    ipc.advance(50ms);
    peerSends(protocol::Root{protocol::Data{transportText("QuitRequest")}});
    ipc.advance(200ms);
    EXPECT_EQ(logged(Level::Warning,
                     "message of type 'ChatMessage' from 'Attended' lost: the connection was not accepted yet"),
              1u);
    EXPECT_EQ(
        testsupport::countLogged(capture.sink(), Level::Warning,
                                 "message of type 'QuitRequest' from 'Attended' lost: the connection was closing"),
        1u);
    // An acknowledgement is no message.
    std::size_t lost = 0;
    for (const auto& record : capture.sink().records()) {
        lost += record._message.find(" lost: ") != std::string::npos;
    }
    EXPECT_EQ(lost, 2u);
}

// A connection that drops after a failure tells its peer with the close
// request, so that the peer connects anew instead of waiting for its ping
// time-out.
TEST_F(ConnectionTest, ConnectionDroppedByAFailedSendTellsItsPeer) {
    auto connection = perPeer(ui, "Attended", delegate);
    ipc.advance(50ms);
    std::vector<bool> sent;
    connection->send(std::string(17000, 'x'), [&](bool ok) { sent.push_back(ok); });
    ipc.advance(100ms);
    EXPECT_EQ(sent, (std::vector<bool>{false}));
    EXPECT_EQ(delegate.events, (Events{"connected Attended", "disconnected Attended"}));
    EXPECT_EQ(peerReceived(), (std::vector<std::string>{"Disconnect"}));
    EXPECT_EQ(logged(Level::Error, "unable to send message"), 1u);
}

}  // namespace
}  // namespace interprocess
