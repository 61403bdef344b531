// The transport on virtual time, over a connected connection to a peer
// played by hand: message ids, the qualities of service with the
// at-least-once resend and give-up, acknowledgements, what it delivers, and
// its destruction.
#include "interprocess/transport/Transport.h"

#include "common/logging/ILogger.h"
#include "persistence/Json.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/interprocess/ReceivedFrame.h"
#include "support/interprocess/VirtualTimeIpc.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using QOS = ITransport::QOS;
using Events = std::vector<std::string>;

// Puts a transport at one end of a link and plays the other end with raw frames, so that what goes
// out and what is let in can be compared exactly. Payloads are nested twice: a transport message
// is JSON text inside a protocol data command, which peerReceived unwraps and peerSends wraps.
// Advancing ipc moves the clock and runs the timers, and both sending and delivery depend on it.
// peerReceived empties the peer's queue, so each call shows only what came since the last one.
// Tests that look at deliveries set the recording delegate themselves.
template <typename T>
std::string textOf(const T& value) {
    std::string text;
    persistence::json_serialize(value, text);
    return text;
}

// Writes the different callbacks into one list, so a test can check the order between kinds too,
// such as a synchronous delivery before a queued one.
class RecordingDelegate : public ITransportDelegate {
public:
    void onTransportDisconnected(const ITransport& t) override {
        events.push_back("disconnected " + t.getParticipantName());
    }
    void onTransportConnecting(const ITransport&) const override { events.push_back("connecting"); }
    void onTransportConnected(const ITransport& t) override { events.push_back("connected " + t.getParticipantName()); }
    void onTransportDisconnecting(const ITransport&) const override { events.push_back("disconnecting"); }
    void onTransportListening(const ITransport&) override { events.push_back("listening"); }
    void onTransportConnectRequest(const ITransport&, const std::string& name) override {
        events.push_back("request " + name);
    }
    void onTransportDataReceived(const ITransport&, const std::string& payload) override {
        events.push_back("data " + payload);
    }
    void onTransportSynchronousDataReceived(const ITransport&, const std::string& payload) override {
        events.push_back("sync " + payload);
    }

    // Mutable because some of the delegate's callbacks are const and others are not.
    mutable Events events;
};

// What the peer read: the id and payload of each transport message (an
// acknowledgement shows as "ack ID"); keep-alives are left out.
struct Sent {
    std::string id;
    std::string json;
    // The id counts as well as the payload, so a resend under a new id would not be equal to the
    // first sending.
    bool operator==(const Sent& other) const { return id == other.id && json == other.json; }
};

class TransportTest : public testing::Test {
protected:
    // Each transport gets a connection of its own over the shared link. Connection and transport
    // take the same clock, so ages and timers both follow virtual time.
    std::unique_ptr<ITransport> makeTransport(const std::string& peerAddress) {
        return ITransport::create(IConnection::create(ui, *ipc.scheduler, peerAddress, ipc.clock),
                                  ipc.scheduler->getTaskQueue("Transport"), common::ILogger::create("Transport"),
                                  ipc.clock);
    }
    std::vector<Sent> peerReceived() {
        std::vector<Sent> sent;
        // Reads until no frame is left, without waiting: advance the time first, or what is still
        // on its way is missed.
        for (auto frame = testsupport::receiveFrame(*peer); frame.ok; frame = testsupport::receiveFrame(*peer)) {
            protocol::Root command;
            EXPECT_TRUE(persistence::json_deserialize(frame.payload, command));
            const auto* data = std::get_if<protocol::Data>(&command.command);
            // Commands of the connection itself are not transport messages and are passed over.
            if (data == nullptr) {
                continue;
            }
            Transport::Root root;
            EXPECT_TRUE(persistence::json_deserialize(data->json, root));
            if (const auto* message = std::get_if<Transport::Message>(&root.data)) {
                sent.push_back({message->id, message->json});
            } else {
                sent.push_back({std::get<Transport::Ack>(root.data).id, "ack"});
            }
        }
        return sent;
    }
    // Wraps any text as a data command, so a test can also send what is no valid transport
    // message. Ids count up from 101. The assertion ends only this helper, not the test that
    // called it.
    void peerSends(const std::string& json, bool sync = false) {
        const std::string text = textOf(protocol::Root{protocol::Data{json}});
        ASSERT_TRUE(peer->send("AttendedUi", {text.begin(), text.end()},
                               FrameOptions().withId(++peerId).synchronous(sync).quiet()));
    }

    testsupport::LogCapture capture;
    testsupport::VirtualTimeIpc ipc;
    std::shared_ptr<IAsynchronousDataLink> ui = ipc.link("AttendedUi");
    std::unique_ptr<IDataLink> peer = ipc.rawPeer("Attended");
    std::int64_t peerId = 100;
    // Declared before the transport, so it is still there while the transport is destroyed.
    RecordingDelegate delegate;
    std::unique_ptr<ITransport> transport = makeTransport("Attended");
};

TEST_F(TransportTest, MostOnceGoesOutOnceWithAFreshIdAndReportsTheConnectionsResult) {
    std::vector<bool> results;
    transport->send("same", QOS::MostOnce, [&](bool ok) { results.push_back(ok); });
    transport->send("same", QOS::MostOnce, [&](bool ok) { results.push_back(ok); });
    // Long enough for several resend rounds, so the two messages found below show that this
    // quality of service never repeats one.
    ipc.advance(3000ms);
    // True without any acknowledgement from the peer: the callback reports the sending, not the
    // receipt.
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    const auto sent = peerReceived();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].json, "same");
    EXPECT_EQ(sent[0].id.size(), 10u);
    // Equal payloads still get different ids, so an acknowledgement can name one of them.
    EXPECT_NE(sent[0].id, sent[1].id);

    // No link goes by this name, so the connection cannot deliver and the callback gets false.
    auto unreachable = makeTransport("Nobody");
    unreachable->send("lost", QOS::MostOnce, [&](bool ok) { results.push_back(ok); });
    ipc.advance(100ms);
    EXPECT_EQ(results, (std::vector<bool>{true, true, false}));
}

TEST_F(TransportTest, LeastOnceIsResentEverySecondUnderItsIdAndGivenUpAtSixSeconds) {
    // Puts the send half a second off the timer, so that no round falls exactly on the six-second
    // limit.
    ipc.advance(500ms);
    std::vector<bool> results;
    transport->send("keep", QOS::LeastOnce, [&](bool ok) { results.push_back(ok); });
    // Timer runs at 1 s ... 6 s find it 0.5 s to 5.5 s old; the one at 7 s, 6.5 s.
    ipc.advance(6450ms);  // 6.95 s
    EXPECT_TRUE(results.empty());
    const auto sent = peerReceived();
    // The first sending at 0.5 s and six resends, at 1 s to 6 s. At 6 s the message is 5.5 s old
    // and still goes out; at 7 s it is 6.5 s old and is given up.
    ASSERT_EQ(sent.size(), 7u);
    for (const auto& message : sent) {
        EXPECT_EQ(message, sent.front());
    }
    EXPECT_EQ(sent.front().json, "keep");
    ipc.advance(100ms);  // 7.05 s
    EXPECT_EQ(results, (std::vector<bool>{false}));
    ipc.advance(3000ms);
    // Given up once and for all: no second callback, and since the queue was emptied at 6.95 s,
    // the next line would show a resend made at 7 s or later.
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(peerReceived().empty());
}

TEST_F(TransportTest, AnAckCompletesOnlyTheMessageItNames) {
    transport->setDelegate(&delegate);
    std::vector<std::string> results;
    transport->send("first", QOS::LeastOnce, [&](bool ok) { results.push_back("first " + std::to_string(ok)); });
    transport->send("second", QOS::LeastOnce, [&](bool ok) { results.push_back("second " + std::to_string(ok)); });
    // Both are out, and the first resend round at 1 s is still to come, so each shows up once.
    ipc.advance(50ms);
    const auto sent = peerReceived();
    ASSERT_EQ(sent.size(), 2u);
    // An id that no pending message has: it completes neither of the two and does no harm to the
    // acknowledgement after it.
    peerSends(Transport::ToJson(Transport::Root{Transport::Ack{"unknown"}}));
    // The later message is acknowledged first; completion goes by id, not by the order of sending.
    peerSends(Transport::ToJson(Transport::Root{Transport::Ack{sent[1].id}}));
    ipc.advance(500ms);
    EXPECT_EQ(results, (std::vector<std::string>{"second 1"}));
    // From 0.55 s to 1.55 s, which holds the round at 1 s: only the message still pending is sent
    // again.
    ipc.advance(1000ms);
    EXPECT_EQ(peerReceived(), (std::vector<Sent>{sent[0]}));
    // Acknowledgements are not passed up.
    EXPECT_EQ(delegate.events, (Events{"connected Attended"}));
}

TEST_F(TransportTest, EveryReadableMessageIsDeliveredAndOtherTextIsNot) {
    transport->setDelegate(&delegate);
    const std::string message = R"({"data":{"id":"a1B2c3D4e5","json":"hello","$":"Message"}})";
    // Seven texts, four deliveries. "{}" counts as readable and arrives with an empty payload, as
    // the last "data " shows; broken JSON, an unknown type name and a number for an id are dropped
    // without an event.
    const struct {
        std::string text;
        bool sync;
    } cases[] = {
        {message, false},
        {message, false},  // the same id again: no duplicate detection
        {"{}", false},
        {"not json", false},
        {R"({"data":{"id":"x","$":"Nope"}})", false},
        {R"({"data":{"id":7,"json":"x","$":"Message"}})", false},
        {message, true},
    };
    for (const auto& c : cases) {
        peerSends(c.text, c.sync);
    }
    ipc.advance(1000ms);
    // All read in one poll: the synchronous one is handed over at once, the
    // others through the connection's queue.
    EXPECT_EQ(delegate.events, (Events{"connected Attended", "sync hello", "data hello", "data hello", "data "}));
}

TEST_F(TransportTest, ExactlyOnceThrowsAndAnUnknownQualitySendsNothing) {
    bool called = false;
    // Thrown by send itself, in the caller's hands; the callback is not used to report it.
    EXPECT_THROW(transport->send("x", QOS::ExactlyOnce, [&](bool) { called = true; }), std::logic_error);
    // A value outside the enumeration neither throws nor calls back; the log line counted below is
    // its only trace.
    transport->send("x", static_cast<QOS>(7), [&](bool) { called = true; });
    ipc.advance(2000ms);
    EXPECT_FALSE(called);
    EXPECT_TRUE(peerReceived().empty());
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Debug, "send message on qos: 'Unknown'"),
              1u);
}

TEST_F(TransportTest, DestroyedTransportCallsNoPendingCallbackAndItsTimerStops) {
    bool called = false;
    transport->send("pending", QOS::LeastOnce, [&](bool) { called = true; });
    // One resend round has passed and the message is 1.5 s old, so it is still pending when the
    // transport goes.
    ipc.advance(1500ms);
    transport.reset();
    // Well past the six seconds at which a living transport would give up and call back with
    // false.
    ipc.advance(10000ms);
    EXPECT_FALSE(called);
    // Only the data link's poll is left.
    EXPECT_EQ(ipc.scheduler->getTasksSize(), 1u);
}

TEST_F(TransportTest, ConnectionEventsWithoutADelegateAreLost) {
    ipc.advance(50ms);  // connected, unheard
    transport->setDelegate(&delegate);
    // Built by hand because peerSends makes data commands only.
    const std::string text = textOf(protocol::Root{protocol::Disconnect{}});
    ASSERT_TRUE(peer->send("AttendedUi", {text.begin(), text.end()}, FrameOptions().withId(1).quiet()));
    ipc.advance(300ms);
    // The delegate hears what happens from the moment it is set; the earlier "connected" is not
    // made up for.
    EXPECT_EQ(delegate.events, (Events{"disconnected Attended"}));
}

}  // namespace
}  // namespace interprocess
