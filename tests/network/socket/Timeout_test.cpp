/*
 * Checks that a socket's time-out measures idleness, not the length of an operation. Peers that
 * stall make a connect, a handshake, a read or a write end with its own failure code, no earlier
 * than the time-out. Peers that send or drain slowly, with gaps shorter than the time-out, must
 * let transfers finish although these take longer in total. Each test connects to a scripted peer,
 * starts its operations and polls the loop until the callbacks have stored their results.
 */
#include "SocketFixture.h"

#include "network/http/connection/AsyncHTTPConnection.h"
#include "support/RecordingSink.h"

#include <optional>

namespace network {
namespace {

using std::chrono::milliseconds;

// The reason text shared by the expected log lines below: the system's message with the error
// number in brackets.
const std::string kTimedOut = make_error_code(boost::asio::error::timed_out).message() + " [" +
                              std::to_string(static_cast<int>(boost::asio::error::timed_out)) + "]";

// Each stalled operation ends after the time-out with its failure, and once
// its completion has run nothing holds the socket any more.
TEST_F(SocketTest, ASilentPeerTimesEachOperationOutAndFreesTheSocket) {
    // The connect case needs a listener that does not complete the connection; the other three
    // connect first and stall afterwards, each on a peer of its own.
    UnansweringListener full;
    testsupport::StreamPeer silent({"silent"});
    testsupport::StreamPeer silentToo({"silent"});
    testsupport::StreamPeer silentAlso({"silent"});

    const milliseconds timeout(300);
    // Each case starts one operation, reports its result through done, and names the expected code
    // and the first error line logged.
    const struct {
        const char* name;
        std::function<void(AsyncTCPSocket&, std::function<void(Code)>)> start;
        Code code;
        std::string line;
    } cases[] = {
        {"connect",
         [&](AsyncTCPSocket& socket, std::function<void(Code)> done) {
             socket.AsyncConnect("127.0.0.1", full.port(), false, std::move(done));
         },
         Code::ConnectFailed,
         "TCP connection failed when connecting to <127.0.0.1:" + std::to_string(full.port()) +
             ">; reason: " + kTimedOut},
        {"handshake",
         [&](AsyncTCPSocket& socket, std::function<void(Code)> done) {
             socket.AsyncConnect("127.0.0.1", silent.port(), true, std::move(done));
         },
         Code::HandshakeFailed,
         "SSL handshake failed when connecting to <127.0.0.1:" + std::to_string(silent.port()) + ">; reason: " +
             kTimedOut},
        {"receive",
         [&](AsyncTCPSocket& socket, std::function<void(Code)> done) {
             // The socket is captured by reference, so that the callback does not itself keep it
             // alive; the loop below holds it until the result is in.
             socket.AsyncConnect("127.0.0.1", silentToo.port(), false, [&socket, done](Code code) {
                 ASSERT_EQ(code, Code::Success);
                 socket.AsyncReceive(1, [done](Code result, CBYTESubBuffer&&) { done(result); });
             });
         },
         Code::ReadFailed, "TCP read error; reason: " + kTimedOut},
        {"send",
         [&](AsyncTCPSocket& socket, std::function<void(Code)> done) {
             socket.AsyncConnect("127.0.0.1", silentAlso.port(), false, [&socket, done](Code code) {
                 ASSERT_EQ(code, Code::Success);
                 // 64u << 20 is 67,108,864 bytes, meant to be far more than the system buffers for
                 // a peer that does not read, so the write stalls part way.
                 CBYTESubBuffer::Storage large(64u << 20);
                 socket.AsyncSend(CBYTESubBuffer(std::move(large)), [done](Code result, unsigned long) { done(result); });
                 // Queued behind the stalled send, this one has to fail with it. It checks its own
                 // code and does not call done, so the results still hold a single entry.
                 socket.AsyncSend(bytes("queued"), [](Code result, unsigned long) {
                     EXPECT_EQ(result, Code::WriteFailed);
                 });
             });
         },
         Code::WriteFailed, "TCP write error; reason: " + kTimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture capture(common::ILogger::Level::Error);
        auto socket = makeSocket(timeout);
        // A weak pointer watches the socket without holding it, which lets the end of the loop see
        // whether anything else does.
        std::weak_ptr<AsyncTCPSocket> weak = socket;
        std::vector<Code> results;
        const auto started = std::chrono::steady_clock::now();
        c.start(*socket, [&](Code code) { results.push_back(code); });
        ASSERT_TRUE(poll([&] { return !results.empty(); }, std::chrono::seconds(20)));
        EXPECT_GE(std::chrono::steady_clock::now() - started, timeout);
        EXPECT_EQ(results, std::vector<Code>{c.code});
        // With the test's own reference gone, further polling lets the loop drop handlers that
        // have finished; a socket still alive after two seconds is being held by something.
        socket.reset();
        EXPECT_TRUE(poll([&] { return weak.expired(); }, std::chrono::seconds(2)));
        capture.stop();
        // Only the first line is compared, so errors logged after it do not matter here.
        EXPECT_EQ(capture.sink().messages().front(), c.line);
    }
}

// The time-out starts anew as bytes arrive. Eight pieces of 10 bytes make the 80 that the read
// asks for, and the seven pauses of 100 ms before the last piece add up to 700 ms, well over the
// time-out of 300 ms, while no single pause comes near it.
TEST_F(SocketTest, ATransferThatKeepsMovingOutlastsTheTimeout) {
    std::vector<std::string> steps;
    for (int i = 0; i < 8; ++i) {
        steps.insert(steps.end(), {"send:10", "sleep:100"});
    }
    steps.push_back("waitclose");
    testsupport::StreamPeer peer(steps);
    auto socket = makeSocket(milliseconds(300));
    ASSERT_EQ(connect(*socket, "localhost", peer.port(), false), Code::Success);
    std::optional<Code> result;
    std::size_t length = 0;
    socket->AsyncReceive(80, [&](Code code, CBYTESubBuffer&& buffer) {
        result = code;
        length = buffer.GetLength();
    });
    ASSERT_TRUE(poll([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Code::Success);
    EXPECT_EQ(length, 80u);
}

// A read waiting for the answer while the request still goes out is no
// dead connection: the bytes of the write keep both alive, however long the
// read has been idle (a long upload whose answer comes only at its end).
TEST_F(SocketTest, AReadOutlastsTheTimeoutWhileAWriteKeepsMoving) {
    // About 2.5 MB/s: the write moves at least every few hundred
    // milliseconds (the system wakes a writer only once a good part of its
    // buffer is free), the read waits for five seconds.
    const std::size_t piece = 128u << 10;
    // 96 pieces of 131,072 bytes are 12,582,912 bytes, and 96 pauses of 50 ms take at least 4.8
    // seconds: more than twice the time-out of 2 seconds, and above the 4 seconds checked below.
    const std::size_t pieces = 96;
    const std::size_t size = piece * pieces;
    std::vector<std::string> steps;
    for (std::size_t i = 0; i < pieces; ++i) {
        steps.insert(steps.end(), {"drain:" + std::to_string(piece), "sleep:50"});
    }
    steps.insert(steps.end(), {"text:done", "waitclose"});
    testsupport::StreamPeer peer(steps);
    auto socket = makeSocket(milliseconds(2000));
    ASSERT_EQ(connect(*socket, "127.0.0.1", peer.port(), false), Code::Success);

    std::optional<Code> answered;
    std::string answer;
    // The read starts before the send, so it is idle during the whole upload; the peer writes its
    // four bytes only after draining the last piece.
    socket->AsyncReceive(4, [&](Code code, CBYTESubBuffer&& buffer) {
        answered = code;
        answer = text(buffer);
    });
    std::optional<Code> sent;
    const auto started = std::chrono::steady_clock::now();
    socket->AsyncSend(CBYTESubBuffer(CBYTESubBuffer::Storage(size)), [&](Code code, unsigned long) { sent = code; });
    ASSERT_TRUE(poll([&] { return answered.has_value(); }, std::chrono::seconds(30)));
    EXPECT_GT(std::chrono::steady_clock::now() - started, milliseconds(4000)) << "the peer read slowly";
    // Comparing the optional itself makes a send that has not completed fail the check, with no
    // empty value read.
    EXPECT_EQ(sent, Code::Success);
    EXPECT_EQ(*answered, Code::Success);
    EXPECT_EQ(answer, "done");
}

// A header that trickles in, byte after byte, is an answer that moves: it
// may take longer than the time-out as a whole.
TEST_F(SocketTest, AnAnswerThatTricklesInOutlastsTheTimeout) {
    std::vector<std::string> steps{"request"};
    // The header has 38 characters, so its pauses of 40 ms add up to about 1.5 seconds: five times
    // the time-out of 300 ms, and above the second checked below. The body follows in one piece.
    for (const char c : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n")) {
        steps.push_back("text:" + std::string(1, c));
        steps.push_back("sleep:40");
    }
    steps.insert(steps.end(), {"text:ok", "waitclose"});
    testsupport::StreamPeer peer(steps);
    auto socket = makeSocket(milliseconds(300));
    ASSERT_EQ(connect(*socket, "127.0.0.1", peer.port(), false), Code::Success);
    auto connection = std::make_shared<AsyncHTTPConnection>(socket, false);
    std::optional<int> status;
    std::string body;
    const auto started = std::chrono::steady_clock::now();
    connection->Submit("http://127.0.0.1:" + std::to_string(peer.port()) + "/",
                       [&](HTTPStatusCode code, std::unique_ptr<IHTTPResponse> response) {
                           status = code;
                           // A failed request may come without a response; the body then stays
                           // empty and the checks below report it.
                           if (response) {
                               const auto fetched = response->FetchBody();
                               body.assign(fetched.begin(), fetched.end());
                           }
                       });
    ASSERT_TRUE(poll([&] { return status.has_value(); }, std::chrono::seconds(20)));
    EXPECT_GT(std::chrono::steady_clock::now() - started, milliseconds(1000));
    EXPECT_EQ(*status, 200);
    EXPECT_EQ(body, "ok");
}

// Once nothing has moved either way for the time-out, the connection is
// dead: the read and the write still in flight both end with the time-out.
TEST_F(SocketTest, WhenNothingMovesEitherWayEveryTransferEnds) {
    testsupport::StreamPeer silent({"silent"});
    auto socket = makeSocket(milliseconds(300));
    ASSERT_EQ(connect(*socket, "127.0.0.1", silent.port(), false), Code::Success);
    std::optional<Code> received;
    std::optional<Code> sent;
    socket->AsyncReceive(1, [&](Code code, CBYTESubBuffer&&) { received = code; });
    // The peer takes too little of these 64 MiB for the write to finish, and it sends nothing for
    // the read, so both directions come to rest.
    socket->AsyncSend(CBYTESubBuffer(CBYTESubBuffer::Storage(64u << 20)), [&](Code code, unsigned long) { sent = code; });
    // Waits for both callbacks, since either may come first; each transfer must report the failure
    // of its own direction.
    ASSERT_TRUE(poll([&] { return received.has_value() && sent.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(*received, Code::ReadFailed);
    EXPECT_EQ(*sent, Code::WriteFailed);
}

}  // namespace
}  // namespace network
