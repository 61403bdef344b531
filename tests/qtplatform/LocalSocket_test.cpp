#include "PlatformFixture.h"

#include "support/OtherUser.h"
#include "support/WaitFor.h"

#include <cstdio>
#include <sstream>
#include <thread>

namespace {

using namespace qtplatformtest;

// The frame's bytes in hex, from the peer's "frame N FRAME_HEX TEXT_HEX".
std::string frameBytes(const std::optional<std::string>& line) {
    if (!line) {
        return "(none)";
    }
    std::istringstream words(*line);
    std::string event, connection, bytes;
    words >> event >> connection >> bytes;
    return bytes;
}

TEST_F(PlatformTest, MessagesWrittenBeforeTheServerExistsArriveInOrderWithTheFramesBytes) {
    auto socket = platform->createLocalSocket();
    socket->connectSocket(socketPath());
    socket->writeData("abc");
    socket->writeData("");
    socket->writeData("\xC3\xA9\xF0\x9F\x98\x80");  // é and an emoji outside the BMP
    // The writes have run on the Qt thread and a connect has failed: they
    // wait in the socket when the server comes.
    holdQtThread(*socket, 0ms);
    ASSERT_TRUE(logged("[ LocalSocket ] Local socket anomaly occured: ")) << logText();

    SocketPeer server({"listen", socketPath()});
    ASSERT_TRUE(server.next("listening"));
    const auto listening = std::chrono::steady_clock::now();
    const auto first = server.next("frame", 5s);
    // The next reconnect tick, 3 s at most, and some slack for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - listening, 4000ms);
    EXPECT_EQ(frameBytes(first), "00000006006100620063");
    EXPECT_EQ(frameBytes(server.next("frame")), "00000000");
    EXPECT_EQ(frameBytes(server.next("frame")), "0000000600e9d83dde00");
    EXPECT_TRUE(logged("[ LocalSocket ] Connected local socket, number of buffered messages: 3 , sending them now"));

    // Every write and every reconnect tick failed meanwhile; one of them was
    // logged.
    EXPECT_EQ(countLogged("[ LocalSocket ] Local socket anomaly occured: "), 1u);
    socket.reset();
}

TEST_F(PlatformTest, AfterTheServerIsKilledTheSocketTriesAgainEveryThreeSeconds) {
    auto socket = platform->createLocalSocket();
    {
        SocketPeer server({"listen", socketPath()});
        ASSERT_TRUE(server.next("listening"));
        socket->connectSocket(socketPath());
        ASSERT_TRUE(server.next("accepted"));
        server.kill();
    }
    ASSERT_TRUE(logged("[ LocalSocket ] Disconnected local socket"));
    socket->writeData("while away");
    std::remove(socketPath().c_str());
    // A server that closes every connection at once shows each attempt.
    SocketPeer server({"listen", socketPath(), "--close-on-accept"});
    ASSERT_TRUE(server.next("listening"));
    std::vector<double> accepted;
    for (int i = 0; i < 3; ++i) {
        const auto line = server.next("accepted", 5s);
        ASSERT_TRUE(line) << "attempt " << i;
        accepted.push_back(std::stod(line->substr(line.value().rfind(' ') + 1)));
    }
    for (std::size_t i = 1; i < accepted.size(); ++i) {
        EXPECT_GE(accepted[i] - accepted[i - 1], 2.9);
        EXPECT_LE(accepted[i] - accepted[i - 1], 3.8);
    }
    socket.reset();
}

TEST_F(PlatformTest, FramesSplitAcrossReadsArriveWholeAndNothingAfterTheReset) {
    Inbox inbox;
    auto socket = platform->createLocalSocket();
    socket->setMessageHandler([&inbox](const std::string& message) { inbox.add(message); });
    SocketPeer server({"listen", socketPath()});
    ASSERT_TRUE(server.next("listening"));
    socket->connectSocket(socketPath());
    ASSERT_TRUE(server.next("accepted"));

    std::string big;
    for (int i = 0; big.size() < 64 * 1024; ++i) {
        big += "record " + std::to_string(i) + " \xE2\x82\xAC;";
    }
    server.send(big, 10000, 30);
    // Two frames in one write, an empty text and a null text.
    server.command("raw 0000000600740077006f00000000ffffffff00000004d83dde00");
    ASSERT_TRUE(server.next("sent"));
    ASSERT_TRUE(inbox.waitForCount(3));
    EXPECT_EQ(inbox.messages(), (std::vector<std::string>{big, "two", "\xF0\x9F\x98\x80"}));

    socket->resetEventHandlers();
    server.send("after the reset");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(inbox.messages().size(), 3u);
    socket.reset();
}

// A server that runs as another user in our server's place gets nothing: the
// socket hangs up on each attempt, says why once, and keeps the texts for the
// real server.
TEST_F(PlatformTest, AServerOfAnotherUserGetsNoTextAndTheTextsWaitForOurs) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root";
    }
    auto socket = platform->createLocalSocket();
    socket->writeData("a record for our logger");
    {
        SocketPeer squatter({"listen", socketPath(), "--uid", std::to_string(testsupport::kOtherUserId)});
        ASSERT_TRUE(squatter.next("listening"));
        socket->connectSocket(socketPath());
        ASSERT_TRUE(squatter.next("accepted 1"));
        ASSERT_TRUE(squatter.next("accepted 2", 5s)) << "tried again on the next tick";
        EXPECT_TRUE(squatter.drain().empty());
        squatter.kill();
    }
    EXPECT_EQ(countLogged("[ LocalSocket ] Local socket server runs as another user, nothing is sent to it: user id " +
                          std::to_string(testsupport::kOtherUserId) + " at " + socketPath()),
              1u)
        << logText();
    EXPECT_EQ(countLogged("Disconnected local socket"), 0u);

    std::remove(socketPath().c_str());
    SocketPeer ours({"listen", socketPath()});
    ASSERT_TRUE(ours.next("listening"));
    const auto frame = ours.next("frame", 5s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(testsupport::frameText(*frame), "a record for our logger");
    socket.reset();
}

// A server that keeps the connection but stops reading (a logger process that
// hangs) must not make the writer keep all it writes: past the buffer's limit
// new texts are dropped and counted, and once the server reads again it gets
// the texts that were kept and every later one.
TEST_F(PlatformTest, ServerThatStopsReadingCostsABoundedBufferAndOnlyCountedTextsAreLost) {
    auto socket = platform->createLocalSocket();
    SocketPeer server({"listen", socketPath(), "--no-read"});
    ASSERT_TRUE(server.next("listening"));
    socket->connectSocket(socketPath());
    ASSERT_TRUE(logged("[ LocalSocket ] Connected local socket"));

    constexpr int kTexts = 64;  // 256 KiB frames: twice the buffer's limit
    const std::string text(128 * 1024, 'x');
    for (int i = 0; i < kTexts; ++i) {
        socket->writeData(text);
    }
    ASSERT_TRUE(logged("[ LocalSocket ] Local socket server does not read, texts are dropped until it does"))
        << logText();
    server.command("read");
    int received = 0;
    while (server.next("frame", 1500ms)) {
        ++received;
    }
    socket->writeData("after");
    const auto after = server.next("frame");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->substr(after->rfind(' ') + 1), hexOf("after"));

    const std::string notice = "[ LocalSocket ] Local socket server reads again, texts dropped meanwhile: ";
    ASSERT_TRUE(logged(notice)) << logText();
    int dropped = -1;
    for (const std::string& message : capture.sink().messages()) {
        if (message.find(notice) != std::string::npos) {
            dropped = std::stoi(message.substr(message.find(notice) + notice.size()));
        }
    }
    EXPECT_EQ(received + dropped, kTexts);
    EXPECT_GE(received, kTexts / 2 - 1);  // what the limit holds, less one in the writing
    EXPECT_LT(received, kTexts);
    socket.reset();
}

}  // namespace
