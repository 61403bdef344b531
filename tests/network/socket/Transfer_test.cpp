/*
 * Drives real sockets against scripted local peers and checks which bytes arrive, in what order
 * callbacks run, and with which code and byte count. The callbacks append to locals of the test;
 * poll runs the pending work until the expected entries are there, so checks on order come after
 * it. Log capture starts just before the step whose messages are checked.
 */
#include "SocketFixture.h"

#include "support/LogCount.h"
#include "support/RecordingSink.h"

namespace network {
namespace {

// Each call starts again at 0, so digits(40) + digits(60) spells two separate sends; a count of 0
// gives an empty string.
std::string digits(std::size_t count) {
    std::string text;
    while (text.size() < count) {
        text += "0123456789";
    }
    return text.substr(0, count);
}

TEST_F(SocketTest, QueuedSendsLeaveByPriorityThenArrivalAndASendFromACallbackWaitsItsTurn) {
    testsupport::StreamPeer peer({"recv:10", "waitclose"});
    auto socket = makeSocket();
    ASSERT_EQ(connect(*socket, "localhost", peer.port(), false), Code::Success);
    std::vector<std::string> completed;
    // The name is copied because the callback runs after the argument is gone. A successful
    // two-byte send adds "a1 0 2": name, code, bytes.
    auto record = [&](const std::string& name) {
        return [&completed, name](Code code, unsigned long n) {
            completed.push_back(name + " " + std::to_string(code) + " " + std::to_string(n));
        };
    };
    // a1 goes first because nothing is ahead of it. Its callback queues e5 behind c3 and d4, which
    // already wait; b2, sent with the flag false, yields to all three although it was queued
    // before them.
    socket->AsyncSend(bytes("a1"), [&, a = record("a1")](Code code, unsigned long n) {
        a(code, n);
        socket->AsyncSend(bytes("e5"), record("e5"));
    });
    socket->AsyncPrioritySend(bytes("b2"), false, record("b2"));
    socket->AsyncSend(bytes("c3"), record("c3"));
    socket->AsyncSend(bytes("d4"), record("d4"));
    EXPECT_TRUE(completed.empty());
    ASSERT_TRUE(poll([&] { return completed.size() == 5; }));
    EXPECT_EQ(peer.readLine(), "ACCEPTED");
    EXPECT_EQ(peer.readLine(), "RECEIVED a1c3d4e5b2");
    EXPECT_EQ(completed, (std::vector<std::string>{"a1 0 2", "c3 0 2", "d4 0 2", "e5 0 2", "b2 0 2"}));
}

TEST_F(SocketTest, AnEmptyQueuedSendPassesTheTurnOnAndAFailedWriteFailsTheQueue) {
    {
        testsupport::StreamPeer peer({"recv:2", "waitclose"});
        auto socket = makeSocket();
        ASSERT_EQ(connect(*socket, "localhost", peer.port(), false), Code::Success);
        std::vector<std::string> completed;
        socket->AsyncSend(bytes("x"), [&](Code code, unsigned long) { completed.push_back("x " + std::to_string(code)); });
        // Nothing reaches the peer for this send, yet it must complete, with count 0: otherwise y
        // would wait behind it.
        socket->AsyncSend(CBYTESubBuffer(), [&](Code code, unsigned long n) {
            completed.push_back("empty " + std::to_string(code) + " " + std::to_string(n));
        });
        socket->AsyncSend(bytes("y"), [&](Code code, unsigned long) { completed.push_back("y " + std::to_string(code)); });
        ASSERT_TRUE(poll([&] { return completed.size() == 3; }));
        EXPECT_EQ(peer.readLine(), "ACCEPTED");
        EXPECT_EQ(peer.readLine(), "RECEIVED xy");
        EXPECT_EQ(completed, (std::vector<std::string>{"x 0", "empty 0 0", "y 0"}));
    }
    {
        // The peer reads nothing, so a large write stays outstanding.
        testsupport::StreamPeer peer({"silent"});
        auto socket = makeSocket();
        ASSERT_EQ(connect(*socket, "localhost", peer.port(), false), Code::Success);
        const std::size_t large = 64u << 20;
        CBYTESubBuffer::Storage storage(large);
        std::fill(storage.begin(), storage.end(), 'z');
        std::vector<std::string> completed;
        unsigned long written = 0;
        socket->AsyncSend(CBYTESubBuffer(std::move(storage)), [&](Code code, unsigned long n) {
            written = n;
            completed.push_back("large " + std::to_string(code));
        });
        socket->AsyncPrioritySend(bytes("q1"), false, [&](Code code, unsigned long n) {
            completed.push_back("q1 " + std::to_string(code) + " " + std::to_string(n));
        });
        socket->AsyncSend(bytes("q2"), [&](Code code, unsigned long n) {
            completed.push_back("q2 " + std::to_string(code) + " " + std::to_string(n));
        });
        // Running for 100 ms shows that the large write is still outstanding and that neither
        // queued send overtook it.
        pollFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(completed.empty());
        testsupport::LogCapture capture;
        socket->AsyncClose([&](Code code) { completed.push_back("close " + std::to_string(code)); });
        ASSERT_TRUE(poll([&] { return completed.size() == 4; }));
        capture.stop();
        // The close reports first, then the outstanding write, then the queue in sending order: q2
        // before q1, which has the lower priority. Nothing of the queued sends was written, hence
        // their 0.
        EXPECT_EQ(completed, (std::vector<std::string>{"close 0", "large 9", "q2 9 0", "q1 9 0"}));
        EXPECT_LT(written, large);
        EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Debug, "Connection closed."), 1u);
    }
}

TEST_F(SocketTest, ReceivesTakeExactlyTheSizeAskedForAndTheEndOfTheStreamIsAReadError) {
    // The first 100 bytes come as 40 and 60 with a pause between, so one receive has to gather
    // both. The next receive also asks for 100 but finds only 40 before the end.
    const std::vector<std::string> steps{"send:40", "sleep:50", "send:60", "sleep:50", "send:40", "close"};
    testsupport::StreamPeer plain(steps);
    testsupport::StreamPeer secure(steps, tls());
    const struct {
        const char* name;
        std::uint16_t port;
        bool tls;
    } cases[] = {{"plain", plain.port(), false}, {"TLS", secure.port(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = makeSocket();
        ASSERT_EQ(connect(*socket, "localhost", c.port, c.tls), Code::Success);
        // Read after the connect, so that only the receives count: one for a full receive however
        // many pieces it came in, none for a failed one.
        const int transfersBefore = _connectivity->dataTransfers;
        std::vector<std::pair<Code, std::string>> received;
        auto record = [&](Code code, CBYTESubBuffer&& buffer) { received.emplace_back(code, text(buffer)); };
        socket->AsyncReceive(100, record);
        ASSERT_TRUE(poll([&] { return received.size() == 1; }));
        EXPECT_EQ(received[0], std::make_pair(Code::Success, digits(40) + digits(60)));
        EXPECT_EQ(_connectivity->dataTransfers, transfersBefore + 1);

        testsupport::LogCapture capture;
        socket->AsyncReceive(100, record);
        ASSERT_TRUE(poll([&] { return received.size() == 2; }));
        capture.stop();
        // The 40 bytes that did arrive are not handed over; the caller gets an empty buffer with
        // the error.
        EXPECT_EQ(received[1], std::make_pair(Code::ReadFailed, std::string()));
        const auto messages = capture.sink().messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("TCP read error; reason: ", 0), 0u) << messages[0];
        EXPECT_EQ(_connectivity->dataTransfers, transfersBefore + 1);
        // A read error leaves the connection to the caller.
        EXPECT_TRUE(socket->IsConnected());
    }
}

TEST_F(SocketTest, ASendOnAClosedSocketFailsWithTheSystemsError) {
    auto socket = makeSocket();
    testsupport::LogCapture capture;
    std::optional<Code> result;
    socket->AsyncSend(bytes("x"), [&](Code code, unsigned long) { result = code; });
    ASSERT_TRUE(poll([&] { return result.has_value(); }));
    capture.stop();
    EXPECT_EQ(*result, Code::WriteFailed);
    // The socket was never connected, so the write meets EBADF; the message text is taken from the
    // system because its wording depends on the platform.
    const boost::system::error_code bad(EBADF, boost::system::system_category());
    EXPECT_EQ(capture.sink().messages(),
              std::vector<std::string>{"TCP write error; reason: " + bad.message() + " [" + std::to_string(EBADF) + "]"});
}

}  // namespace
}  // namespace network
