#include "qtplatform/LocalSocketMessageEngine.h"
#include "qtplatform/PlatformFixture.h"

#include <thread>

namespace {

using namespace qtplatformtest;
using common::LocalSocketMessageEngine;

std::string textOf(const std::optional<std::string>& line) {
    return line ? testsupport::frameText(*line) : "(none)";
}

class EngineTest : public PlatformTest {};

TEST_F(EngineTest, TextsWrittenBeforeTheServerListensArriveInOrderOnceItDoes) {
    auto engine = LocalSocketMessageEngine::create(*platform, socketPath());
    for (int i = 0; i < 20; ++i) {
        engine->writeDataToSocket("record " + std::to_string(i));
    }
    std::this_thread::sleep_for(300ms);
    SocketPeer server({"listen", socketPath()});
    ASSERT_TRUE(server.next("listening"));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(textOf(server.next("frame", 5s)), "record " + std::to_string(i));
    }
    engine->writeDataToSocket("connected now");
    engine->flush();
    EXPECT_EQ(textOf(server.next("frame")), "connected now");

    // An engine that never found its server goes without waiting for one;
    // what it held goes with it.
    auto unheard = LocalSocketMessageEngine::create(*platform, socketPath("nobody"));
    unheard->writeDataToSocket("never sent");
    unheard.reset();
    engine.reset();
}

std::vector<std::string> numbered(const std::string& text, int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        texts.push_back(text + " " + std::to_string(i));
    }
    return texts;
}

// The engine goes and the platform stops right after the last writes, while
// the Qt thread is still busy with other work: what was written to the
// connected server reaches it all the same, in order.
TEST_F(EngineTest, TextsWrittenToAConnectedServerReachItWhenTheEngineAndThePlatformGoAtOnce) {
    SocketPeer server({"listen", socketPath()});
    ASSERT_TRUE(server.next("listening"));
    auto engine = LocalSocketMessageEngine::create(*platform, socketPath());
    engine->writeDataToSocket("connected");
    ASSERT_EQ(textOf(server.next("frame")), "connected");

    auto busy = platform->createLocalSocket();
    holdQtThread(*busy, 500ms);
    const std::vector<std::string> lastWords = numbered("last words", 200);
    for (const std::string& text : lastWords) {
        engine->writeDataToSocket(text);
    }
    engine.reset();
    busy.reset();
    platform.reset();
    EXPECT_EQ(server.framesUntilClosed(), lastWords);
}

// A server that keeps the connection and reads nothing holds the end up once,
// for the write-out limit, and not again when the engine goes after it.
TEST_F(EngineTest, AServerThatDoesNotReadHoldsTheEndUpOnceForTheWriteOutLimit) {
    SocketPeer server({"listen", socketPath(), "--no-read"});
    ASSERT_TRUE(server.next("listening"));
    auto engine = LocalSocketMessageEngine::create(*platform, socketPath());
    ASSERT_TRUE(server.next("accepted"));
    // Far more than the system's socket buffer takes.
    for (const std::string& text : numbered(std::string(5000, 'x'), 400)) {
        engine->writeDataToSocket(text);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine->flushAndWait(LocalSocketMessageEngine::kWriteOutLimit));
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, LocalSocketMessageEngine::kWriteOutLimit + 1500ms);
    EXPECT_TRUE(logged("[ LocalSocket ] Local socket server does not read, bytes still to write:"));
    settle();
    EXPECT_EQ(countLogged("Local socket server does not read, bytes still to write"), 1u);
}

class Handler final : public common::ILocalSocketMessageHandler {
public:
    void onLocalSocketMessage(const std::string& message) override { inbox.add(message); }
    Inbox inbox;
};

// A handler removed while the server keeps sending is not called again, so
// its owner may destroy it at once (the sanitizer sees any late call).
TEST_F(EngineTest, HandlerGetsTheServersTextsUntilItIsRemoved) {
    SocketPeer server({"listen", socketPath()});
    ASSERT_TRUE(server.next("listening"));
    auto engine = LocalSocketMessageEngine::create(*platform, socketPath());
    ASSERT_TRUE(server.next("accepted"));

    auto handler = std::make_unique<Handler>();
    engine->setMessageHandler(handler.get());
    server.send("upload failed");
    ASSERT_TRUE(handler->inbox.waitForCount(1));
    EXPECT_EQ(handler->inbox.messages().front(), "upload failed");

    // Many frames in one write, then the handler goes while they arrive.
    std::string frames;
    for (int i = 0; i < 2000; ++i) {
        frames += "0000000200" + hexOf(std::string(1, static_cast<char>('a' + i % 26)));
    }
    server.command("raw " + frames);
    ASSERT_TRUE(handler->inbox.waitForCount(2));
    engine->setMessageHandler(nullptr);
    const std::size_t seen = handler->inbox.messages().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(handler->inbox.messages().size(), seen);
    handler.reset();
    ASSERT_TRUE(server.next("sent"));
    server.send("to nobody");
    std::this_thread::sleep_for(100ms);
    engine.reset();
}

}  // namespace
