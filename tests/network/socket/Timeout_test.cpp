#include "SocketFixture.h"

#include "support/RecordingSink.h"

namespace network {
namespace {

using std::chrono::milliseconds;

const std::string kTimedOut = make_error_code(boost::asio::error::timed_out).message() + " [" +
                              std::to_string(static_cast<int>(boost::asio::error::timed_out)) + "]";

// Each stalled operation ends after the time-out with its failure, and once
// its completion has run nothing holds the socket any more.
TEST_F(SocketTest, ASilentPeerTimesEachOperationOutAndFreesTheSocket) {
    UnansweringListener full;
    testsupport::StreamPeer silent({"silent"});
    testsupport::StreamPeer silentToo({"silent"});
    testsupport::StreamPeer silentAlso({"silent"});

    const milliseconds timeout(300);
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
                 CBYTESubBuffer::Storage large(64u << 20);
                 socket.AsyncSend(CBYTESubBuffer(std::move(large)), [done](Code result, unsigned long) { done(result); });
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
        std::weak_ptr<AsyncTCPSocket> weak = socket;
        std::vector<Code> results;
        const auto started = std::chrono::steady_clock::now();
        c.start(*socket, [&](Code code) { results.push_back(code); });
        ASSERT_TRUE(poll([&] { return !results.empty(); }, std::chrono::seconds(20)));
        EXPECT_GE(std::chrono::steady_clock::now() - started, timeout);
        EXPECT_EQ(results, std::vector<Code>{c.code});
        socket.reset();
        EXPECT_TRUE(poll([&] { return weak.expired(); }, std::chrono::seconds(2)));
        capture.stop();
        EXPECT_EQ(capture.sink().messages().front(), c.line);
    }
}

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

}  // namespace
}  // namespace network
