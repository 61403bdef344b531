#include "common/localsocket/ILocalSocketMessageEngine.h"
#include "qtplatform/PlatformFixture.h"

#include <thread>

namespace {

using namespace qtplatformtest;
using common::ILocalSocketMessageEngine;

std::string textOf(const std::optional<std::string>& line) {
    return line ? testsupport::frameText(*line) : "(none)";
}

class EngineTest : public PlatformTest {};

TEST_F(EngineTest, TextsWrittenBeforeTheServerListensArriveInOrderOnceItDoes) {
    auto engine = ILocalSocketMessageEngine::create(*platform, socketPath());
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
    auto unheard = ILocalSocketMessageEngine::create(*platform, socketPath("nobody"));
    unheard->writeDataToSocket("never sent");
    unheard.reset();
    engine.reset();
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
    auto engine = ILocalSocketMessageEngine::create(*platform, socketPath());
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
