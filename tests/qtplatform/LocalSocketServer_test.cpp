/*
 * Runs the platform's local socket server against our own socket and against SocketPeer clients
 * that can send raw bytes. Texts that arrive go through the message handler into an Inbox, on
 * which the tests wait by count, while the server's state is followed through its log records.
 * Peers connect only after the listening record has appeared. The handler captures the Inbox by
 * reference, so the Inbox is declared before the server and outlives it.
 */
#include "PlatformFixture.h"

namespace {

using namespace qtplatformtest;

TEST_F(PlatformTest, ServerReceivesWhatOurSocketWroteBeforeItListened) {
    Inbox inbox;
    auto socket = platform->createLocalSocket();
    socket->connectSocket(socketPath());
    for (const char* message : {"one", "two", "three"}) {
        socket->writeData(message);
    }
    // The writes have run on the Qt thread and a connect has failed: they
    // wait in the socket when the server comes.
    holdQtThread(*socket, 0ms);
    ASSERT_TRUE(logged("[ LocalSocket ] Local socket anomaly occured: ")) << logText();
    auto server = platform->createLocalSocketServer(socketPath());
    server->setMessageHandler([&inbox](const std::string& message) { inbox.add(message); });
    ASSERT_TRUE(logged("[ LocalSocketServer ] Socket server is listening."));
    // The socket connects only on its next reconnect tick, up to 3 s away, so this wait is longer
    // than that.
    ASSERT_TRUE(inbox.waitForCount(3, 4000ms));
    EXPECT_EQ(inbox.messages(), (std::vector<std::string>{"one", "two", "three"}));
    socket.reset();
    server.reset();
}

TEST_F(PlatformTest, ServerCompletesFramesSplitAcrossReadsAndSkipsEmptyOnes) {
    Inbox inbox;
    auto server = platform->createLocalSocketServer(socketPath());
    server->setMessageHandler([&inbox](const std::string& message) { inbox.add(message); });
    ASSERT_TRUE(logged("Socket server is listening."));
    SocketPeer client({"connect", socketPath()});
    ASSERT_TRUE(client.next("connected"));

    const std::string big(64 * 1024, 'x');
    // As a frame this is 4 + 2 * 65536 = 131076 bytes, which the server has to gather over many
    // reads.
    client.send(big, 7000, 30);
    // The last frame announces two bytes but brings only the 00 of 006b, so the server has to keep
    // it open until the other byte comes.
    client.command("raw 0000000600740077006f00000000ffffffff0000000200");  // "two", empty, null, half of one
    // Waiting for "sent" keeps the two halves in separate writes.
    ASSERT_TRUE(client.next("sent"));
    client.command("raw 6b");  // ... "k"
    ASSERT_TRUE(client.next("sent"));
    ASSERT_TRUE(inbox.waitForCount(3));
    // Five frames give three messages: an empty or null text does not reach the handler at all.
    EXPECT_EQ(inbox.messages(), (std::vector<std::string>{big, "two", "k"}));
    server.reset();
}

TEST_F(PlatformTest, ServerWritesOneFrameToEachClientConnectedAtThatMoment) {
    Inbox inbox;
    auto server = platform->createLocalSocketServer(socketPath());
    server->setMessageHandler([&inbox](const std::string& message) { inbox.add(message); });
    ASSERT_TRUE(logged("Socket server is listening."));
    std::vector<std::unique_ptr<SocketPeer>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<SocketPeer>(std::vector<std::string>{"connect", socketPath()}));
        ASSERT_TRUE(clients.back()->next("connected"));
        clients.back()->send("hello");  // once it arrives, the server has the client
    }
    ASSERT_TRUE(inbox.waitForCount(3));

    server->writeData("abc");
    for (auto& client : clients) {
        // The peer prints the connection's number, the frame and the text, both in hex: "abc" is
        // three units, so the length is 6.
        EXPECT_EQ(client->next("frame"), "frame 1 00000006006100620063 616263");
    }
    SocketPeer late({"connect", socketPath()});
    ASSERT_TRUE(late.next("connected"));
    late.send("late hello");
    ASSERT_TRUE(inbox.waitForCount(4));
    // The server knows this client by now, as its hello has arrived. A frame here would mean that
    // old writes are kept for later clients.
    EXPECT_FALSE(late.next("frame", 300ms));
    for (auto& client : clients) {
        // The wait above has already given a second copy time to arrive, so looking once is
        // enough.
        EXPECT_FALSE(client->next("frame", 0ms));
    }
    server.reset();
}

// A length no writer sends closes that client alone: the others are still
// read, and the closed one is let go, so a write no longer tries it.
TEST_F(PlatformTest, ServerClosesOnlyTheClientWhoseFrameIsBrokenAndLetsItGo) {
    Inbox inbox;
    auto server = platform->createLocalSocketServer(socketPath());
    server->setMessageHandler([&inbox](const std::string& message) { inbox.add(message); });
    ASSERT_TRUE(logged("Socket server is listening."));
    SocketPeer good({"connect", socketPath()});
    ASSERT_TRUE(good.next("connected"));
    SocketPeer broken({"connect", socketPath()});
    ASSERT_TRUE(broken.next("connected"));

    // 7ffffffe is even, so it is the size alone that makes this length broken.
    broken.command("raw 0000000200417ffffffe0041");  // "A", then a length beyond any frame
    ASSERT_TRUE(broken.next("closed"));
    ASSERT_TRUE(logged("[ LocalSocketServer ] Local socket client sent a broken frame, closing its connection"));
    // This record shows that the server has let the client go; writing before it could still try
    // the closed connection.
    ASSERT_TRUE(logged("[ LocalSocketServer ] Socket disconnected."));
    good.send("still heard");
    ASSERT_TRUE(inbox.waitForCount(2));
    // "A" was complete before the bad length in the same write, so it is still delivered.
    EXPECT_EQ(inbox.messages(), (std::vector<std::string>{"A", "still heard"}));

    server->writeData("abc");
    EXPECT_EQ(good.next("frame"), "frame 1 00000006006100620063 616263");
    // A failed write may be logged late, so the zero below counts only after things have settled.
    settle();
    EXPECT_EQ(countLogged("Local socket write failed"), 0u) << logText();
    server.reset();
}

TEST_F(PlatformTest, ServerTakesOverASocketLeftByADeadServer) {
    {
        SocketPeer dead({"listen", socketPath()});
        ASSERT_TRUE(dead.next("listening"));
        // Killed, the peer has no chance to remove the file, and a plain bind to that path would
        // fail with the address in use.
        dead.kill();  // its socket file stays
    }
    Inbox inbox;
    auto server = platform->createLocalSocketServer(socketPath());
    server->setMessageHandler([&inbox](const std::string& message) { inbox.add(message); });
    ASSERT_TRUE(logged("[ LocalSocketServer ] Socket server is listening.")) << logText();
    SocketPeer client({"connect", socketPath()});
    ASSERT_TRUE(client.next("connected"));
    // The listening record alone does not prove the takeover; a text sent through the same path
    // does.
    client.send("reached");
    ASSERT_TRUE(inbox.waitForCount(1));
    EXPECT_EQ(inbox.messages().front(), "reached");
    server.reset();
}

TEST_F(PlatformTest, ServerLeavesTheSocketOfALiveServerAlone) {
    SocketPeer live({"listen", socketPath()});
    ASSERT_TRUE(live.next("listening"));
    auto server = platform->createLocalSocketServer(socketPath());
    ASSERT_TRUE(logged("[ LocalSocketServer ] Failed to start socket server listening, error: another server is "
                       "listening under " + socketPath()))
        << logText();
    // This takes the first "accepted" off the peer's output, so that the one expected below
    // belongs to the client.
    ASSERT_TRUE(live.next("accepted"));  // our server's look at it

    SocketPeer client({"connect", socketPath()});
    ASSERT_TRUE(client.next("connected"));
    EXPECT_TRUE(live.next("accepted"));
    // Without its first letter the text matches both "Socket" and "socket". The failure record
    // says "another server is listening", which does not match, so it cannot upset the count.
    EXPECT_EQ(countLogged("ocket server is listening"), 0u);
    server.reset();
}

}  // namespace
