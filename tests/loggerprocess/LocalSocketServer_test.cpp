// The socket server in the test's process, with clients of their own (the
// Python peer), a manual start-up check, peers' users as the test says and
// the collector's uploads at the stand-in.
#include "CollectorFixture.h"

#include "common/localsocket/LoggerSocketPlace.h"
#include "loggerprocess/LocalSocketServer.h"
#include "qtplatform/LocalSocketFrame.h"

#include "support/HexText.h"
#include "support/LocalSocketPeer.h"
#include "support/OtherUser.h"
#include "support/macos/ScopedSettings.h"
#include "support/macos/ScriptedPeerCredentials.h"

namespace {

using namespace loggerprocesstest;
using loggerprocess::LocalSocketServer;
using testsupport::SocketPeer;

std::string record(const std::string& message, const std::string& app = "Service") {
    return R"({"app":")" + app + R"(","level":"Info","message":")" + message + R"("})";
}

// The frame's bytes in hex, for the peer's "raw".
std::string frameHex(const std::string& text) {
    return localsocketframe::encode(QString::fromStdString(text)).toHex().toStdString();
}

class ServerTest : public CollectorTest {
protected:
    ServerTest() { credentials->setPeer(credentials->ownUserId()); }
    ~ServerTest() override {
        server.reset();
        collector.reset();
    }

    void start() {
        LocalSocketServer::Environment environment;
        environment.createTimer = [this] {
            auto timer = std::make_unique<ManualTimer>();
            startupCheck = timer.get();
            return timer;
        };
        environment.credentials = credentials;
        environment.collectorEnvironment.createTimer = [this](LogCollector::TimerRole role) {
            auto timer = std::make_unique<ManualTimer>();
            timers[role] = timer.get();
            return timer;
        };
        environment.collectorEnvironment.quit = [this] { ++quits; };
        server = std::make_unique<LocalSocketServer>(nullptr, params, std::move(environment));
        ASSERT_TRUE(server->isListening()) << messages.all();
    }
    std::unique_ptr<SocketPeer> client() {
        auto peer = std::make_unique<SocketPeer>(std::vector<std::string>{"connect", socket()});
        EXPECT_TRUE(peer->next("connected"));
        return peer;
    }
    std::string socket() const { return common::LoggerSocketPlace::of(folder.file("app"))->socket; }
    // The next text the server sends the peer, while the loop turns.
    std::optional<std::string> frameTo(SocketPeer& peer, std::chrono::milliseconds timeout = 10s) {
        std::optional<std::string> line;
        until([&] { return (line = peer.next("frame", 5ms)).has_value(); }, timeout);
        return line ? std::optional<std::string>(testsupport::frameText(*line)) : std::nullopt;
    }
    // The messages of every upload so far, in order.
    std::vector<std::string> uploaded(const std::string& prefix = "record") {
        std::vector<std::string> found;
        for (const auto& upload : uploads()) {
            for (const std::string& message : messagesOf(upload)) {
                if (message.rfind(prefix, 0) == 0) {
                    found.push_back(message);
                }
            }
        }
        return found;
    }

    testsupport::ScopedSystemFolders systemFolders{folder.file("system")};
    std::shared_ptr<testsupport::ScriptedPeerCredentials> credentials =
        std::make_shared<testsupport::ScriptedPeerCredentials>();
    ManualTimer* startupCheck = nullptr;
    std::unique_ptr<LocalSocketServer> server;
};

// The first service role of our own user is the owner for good: the texts of
// failed uploads go to it alone, and only its end ends the process.
TEST_F(ServerTest, TheFirstServiceRoleIsTheOwnerHearsTheFailuresAloneAndOnlyItsEndQuits) {
    start();
    auto metrics = client();
    metrics->send(record("record m", "Metrics"));
    auto owner = client();
    owner->send(record("record s"));
    ASSERT_TRUE(until([&] { return messages.has("Owner Process: \"Service\""); })) << messages.all();
    auto later = client();
    later->send(record("record u", "Unattended"));
    ASSERT_TRUE(backend.stop(kUploads));
    std::string batch;
    for (int n = 0; n < 100; ++n) {
        batch += frameHex(record("record " + std::to_string(n), "Metrics"));
    }
    metrics->command("raw " + batch);

    EXPECT_EQ(frameTo(*owner), "LoggerProcess Query Error Occured, error: ConnectionRefusedError") << messages.all();
    EXPECT_EQ(messages.count("Identified owner process local socket."), 1u);
    for (SocketPeer* other : {metrics.get(), later.get()}) {
        EXPECT_TRUE(other->drain().empty());
        other->command("close");
    }
    ASSERT_TRUE(until([&] { return messages.count("Socket disconnected.") == 2; }));
    settle();
    EXPECT_EQ(quits, 0);

    ASSERT_TRUE(backend.start(kUploads));
    owner->command("close");
    ASSERT_TRUE(until([&] { return quits == 1; })) << messages.all();
    EXPECT_TRUE(messages.has("Owner process died, time to quit."));
    EXPECT_FALSE(server->isListening());
    // The flush sent the last batch.
    EXPECT_EQ(uploaded("record 99"), std::vector<std::string>{"record 99"});
}

// Whoever else claims to be a service role is never the owner: no failure
// text reaches it, its end ends nothing, and the start-up check ends the
// process as if nobody had come.
TEST_F(ServerTest, AClientOfAnotherUserIsNeverTheOwner) {
    credentials->setPeer(testsupport::kOtherUserId);
    params.values["TestLoggerProcessFailedNetwork"] = "1";
    start();
    auto stranger = client();
    stranger->send(record("record 0"));
    stranger->send(record("record 1", "Unattended"));
    ASSERT_TRUE(until([&] { return messages.has("claims to be the owner process"); }));
    EXPECT_TRUE(messages.has("A client of another user claims to be the owner process, not taken: \"Service\" user id " +
                             std::to_string(testsupport::kOtherUserId)))
        << messages.all();
    fire(LogCollector::TimerRole::Send);
    ASSERT_TRUE(waitForUploads(1));
    settle();
    EXPECT_TRUE(stranger->drain().empty());
    EXPECT_EQ(messages.count("claims to be the owner process"), 1u);
    EXPECT_FALSE(messages.has("Identified owner process"));

    startupCheck->fire();
    ASSERT_TRUE(until([&] { return quits == 1; })) << messages.all();
    EXPECT_EQ(startupCheck->interval(), 300000ms);
    EXPECT_TRUE(messages.has("No connection arrived after startup for 300000 Ms, exit program"));
}

// Frames are taken whole whatever the pieces they come in; one whose length
// no writer sends closes that connection alone.
TEST_F(ServerTest, FramesInAnyPiecesArriveWholeAndABrokenOneClosesOnlyItsConnection) {
    start();
    auto owner = client();
    const std::string first = frameHex(record("record 0"));
    const std::string second = frameHex(record("record 1"));
    // Two frames and an empty one in one write, the second frame cut.
    owner->command("raw " + first + "00000000" + second.substr(0, 20));
    ASSERT_TRUE(until([&] { return messages.has("Owner Process:"); }));
    owner->command("raw " + second.substr(20));
    owner->send(record("record 2"), 3, 5);

    auto broken = client();
    broken->command("raw 7ffffffe0041");
    ASSERT_TRUE(until([&] { return broken->next("closed", 5ms).has_value(); }));
    EXPECT_TRUE(messages.has("Local socket client sent a broken frame, closing its connection"));
    owner->send(record("record 3"));

    owner->command("close");
    ASSERT_TRUE(until([&] { return quits == 1; })) << messages.all();
    EXPECT_EQ(uploaded(), numbered("record", 4));
    EXPECT_FALSE(messages.has("Json parsing error"));
}

// SIGTERM right after a role's last records: they are read before the
// connections go, and leave with the flush.
TEST_F(ServerTest, WhatTheClientsWroteBeforeTheEndLeavesWithTheFlush) {
    start();
    auto owner = client();
    owner->send(record("record 0"));
    ASSERT_TRUE(until([&] { return messages.has("Owner Process:"); }));
    // Written, and not read yet: the loop does not turn before the stop.
    owner->send(record("record 1"));
    server->stopApplication("Termination requested");
    ASSERT_TRUE(until([&] { return quits == 1; })) << messages.all();
    EXPECT_EQ(uploaded(), numbered("record", 2));
    EXPECT_FALSE(server->isListening());
}

// A quit that came from elsewhere still flushes: on a loop of its own, since
// the application's has stopped.
TEST_F(ServerTest, TheAboutToQuitFlushRunsToItsEndOnALoopOfItsOwn) {
    start();
    auto owner = client();
    owner->send(record("record 0"));
    owner->send(record("record 1"));
    ASSERT_TRUE(until([&] { return messages.has("Owner Process:"); }));
    server->onAboutToQuit();
    EXPECT_TRUE(messages.has("LogCollector: Flush is finished successfully")) << messages.all();
    EXPECT_EQ(quits, 0) << "the application's loop has ended already";
    ASSERT_TRUE(until([&] { return uploaded().size() == 2; }));
    EXPECT_EQ(uploaded(), numbered("record", 2));
}

}  // namespace
