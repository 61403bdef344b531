// Reads into the caller's memory and sends of two joined buffers: what a
// reader that frames the stream itself and a writer of large messages use.
#include "SocketFixture.h"

#include "support/RecordingSink.h"

#include <optional>

namespace network {
namespace {

using Amount = AsyncTCPSocket::ReadAmount;
using Code = ITCPSocket::ErrorCode;

struct Read {
    Code code;
    std::string bytes;
    bool operator==(const Read& other) const { return code == other.code && bytes == other.bytes; }
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
    return out << read.code << " '" << read.bytes << "'";
}

TEST_F(SocketTest, AReadIntoCallerMemoryTakesWhatArrivedOrExactlyItsSizeAndFailsOnAShortStream) {
    const std::vector<std::string> steps{"text:abc", "sleep:100", "text:defghij", "sleep:100", "text:kl", "close"};
    // What each read asks for, in turn, on one connection: a read of what is
    // there stops at what has come so far; an exact one waits for the rest
    // and fails when the stream ends first.
    const struct {
        Amount amount;
        unsigned long size;
        Read expected;
    } reads[] = {
        {Amount::Some, 64, {Code::Success, "abc"}},
        {Amount::Exactly, 4, {Code::Success, "defg"}},
        {Amount::Some, 2, {Code::Success, "hi"}},
        {Amount::Some, 64, {Code::Success, "j"}},
        {Amount::Exactly, 5, {Code::ReadFailed, ""}},
    };
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "TLS" : "plain");
        testsupport::StreamPeer peer(steps, secure ? std::optional<testsupport::StreamPeer::Tls>(tls()) : std::nullopt);
        auto socket = makeSocket();
        ASSERT_EQ(connect(*socket, "localhost", peer.port(), secure), Code::Success);
        std::vector<Read> results;
        std::vector<Read> expected;
        for (const auto& r : reads) {
            expected.push_back(r.expected);
            auto memory = std::make_shared<std::vector<unsigned char>>(r.size, '#');
            std::optional<Read> result;
            socket->AsyncReceiveInto(memory->data(), r.size, r.amount, [&, memory](Code code, std::size_t count) {
                EXPECT_EQ(code == Code::Success, count != 0);
                result = Read{code, std::string(memory->begin(), memory->begin() + static_cast<long>(count))};
            });
            ASSERT_TRUE(poll([&] { return result.has_value(); }));
            results.push_back(*result);
        }
        EXPECT_EQ(results, expected);
    }
}

// The read ends like any other: by the idle time-out when nothing comes,
// and by a close, which it completes.
TEST_F(SocketTest, AReadIntoCallerMemoryEndsByTheTimeoutOrByAClose) {
    const std::string timedOut = "TCP read error; reason: " +
                                 make_error_code(boost::asio::error::timed_out).message() + " [" +
                                 std::to_string(static_cast<int>(boost::asio::error::timed_out)) + "]";
    for (const Amount amount : {Amount::Some, Amount::Exactly}) {
        SCOPED_TRACE(amount == Amount::Some ? "some" : "exactly");
        testsupport::StreamPeer silent({"silent"});
        unsigned char memory[16];
        {
            const std::chrono::milliseconds timeout(300);
            auto socket = makeSocket(timeout);
            ASSERT_EQ(connect(*socket, "127.0.0.1", silent.port(), false), Code::Success);
            testsupport::LogCapture capture(common::ILogger::Level::Error);
            std::optional<Code> result;
            const auto started = std::chrono::steady_clock::now();
            socket->AsyncReceiveInto(memory, sizeof(memory), amount, [&](Code code, std::size_t) { result = code; });
            ASSERT_TRUE(poll([&] { return result.has_value(); }));
            EXPECT_GE(std::chrono::steady_clock::now() - started, timeout);
            capture.stop();
            EXPECT_EQ(*result, Code::ReadFailed);
            EXPECT_EQ(capture.sink().messages(), std::vector<std::string>{timedOut});
        }
        {
            auto socket = makeSocket();
            ASSERT_EQ(connect(*socket, "127.0.0.1", silent.port(), false), Code::Success);
            std::vector<std::string> completed;
            socket->AsyncReceiveInto(memory, sizeof(memory), amount, [&](Code code, std::size_t count) {
                completed.push_back("read " + std::to_string(code) + " " + std::to_string(count));
            });
            pollFor(std::chrono::milliseconds(50));
            socket->AsyncClose([&](Code code) { completed.push_back("close " + std::to_string(code)); });
            ASSERT_TRUE(poll([&] { return completed.size() == 2; }));
            EXPECT_EQ(completed, (std::vector<std::string>{"close 0", "read 9 0"}));
            EXPECT_FALSE(socket->IsConnected());
        }
    }
}

// Two joined buffers are one send with priority: one place in the queue,
// one write, one count over both.
TEST_F(SocketTest, AJoinedSendIsOneTaskWithPriorityCountedOverBothBuffers) {
    testsupport::StreamPeer peer({"recv:13", "waitclose"});
    auto socket = makeSocket();
    ASSERT_EQ(connect(*socket, "localhost", peer.port(), false), Code::Success);
    std::vector<std::string> completed;
    socket->AsyncSend(bytes("a1"), recordSend(completed, "a1"));
    socket->AsyncPrioritySend(bytes("b2"), false, recordSend(completed, "b2"));
    socket->AsyncSendJoined(bytes("c3"), bytes("-tail"), recordSend(completed, "c3"));
    socket->AsyncSendJoined(CBYTESubBuffer(), bytes("d4"), recordSend(completed, "d4"));
    ASSERT_TRUE(poll([&] { return completed.size() == 4; }));
    EXPECT_EQ(peer.readLine(), "ACCEPTED");
    EXPECT_EQ(peer.readLine(), "RECEIVED a1c3-taild4b2");
    EXPECT_EQ(completed, (std::vector<std::string>{"a1 0 2", "c3 0 7", "d4 0 2", "b2 0 2"}));
}

}  // namespace
}  // namespace network
