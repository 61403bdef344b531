// The asynchronous data link on virtual time, over queues in this process's
// memory: the poll, the ids, the echo of synchronous requests, the wait of a
// synchronous send, and stopping. Then, once, between two real processes.
#include "interprocess/datalink/IAsynchronousDataLink.h"
#include "interprocess/datalink/IDataLink.h"

#include "common/scheduler/TaskScheduler.h"
#include "persistence/Json.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/Subprocess.h"
#include "support/VirtualTimeScheduler.h"
#include "support/interprocess/InMemoryMessageQueues.h"
#include "support/interprocess/QueuePrefix.h"
#include "support/interprocess/ReceivedFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Level = common::ILogger::Level;

std::string textOf(const protocol::Root& root) {
    std::string text;
    persistence::json_serialize(root, text);
    return text;
}

std::string dataCommand(const std::string& json) { return textOf(protocol::Root{protocol::Data{json}}); }

class RecordingClient : public IAsynchronousDataLinkClient {
public:
    void onAsynchronousDataLinkMessageReceived(std::string from, bool toListener, protocol::Root root) override {
        heard.push_back("message " + from + " " + std::to_string(toListener) + " " + textOf(root));
        if (onHeard) {
            onHeard();
        }
    }
    void onAsynchronousDataLinkSynchronousMessageReceived(std::string from, bool toListener,
                                                          protocol::Root root) override {
        heard.push_back("request " + from + " " + std::to_string(toListener) + " " + textOf(root));
        if (onHeard) {
            onHeard();
        }
    }

    std::vector<std::string> heard;
    std::function<void()> onHeard;
};

testsupport::ReceivedFrame receiveOne(IDataLink& link) { return testsupport::receiveFrame(link); }

// The link of "Attended" under test, and a plain data link "AttendedUi" as
// its peer, with which the test sends frames and reads what arrives.
class AsynchronousDataLinkTest : public testing::Test {
protected:
    AsynchronousDataLinkTest() {
        EXPECT_TRUE(peer->init(100, 16384));
        link->subscribe(&client);
    }
    ~AsynchronousDataLinkTest() override {
        if (link) {
            link->unsubscribe(&client);
            link.reset();
        }
    }

    std::shared_ptr<IAsynchronousDataLink> makeLink(std::unique_ptr<IDataLink> dataLink) {
        // The scheduler's own clock, shared without ownership: it outlives the link.
        std::shared_ptr<common::ISteadyClock> clock(std::shared_ptr<void>(), &scheduler->manualClock());
        return IAsynchronousDataLink::create(std::move(dataLink), scheduler->getTaskQueue("AsynchronousDataLink"),
                                             clock);
    }
    bool peerSends(const std::string& payload, FrameOptions options) {
        return peer->send("Attended", Bytes(payload.begin(), payload.end()), options.quiet());
    }

    testsupport::LogCapture capture;
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::shared_ptr<testsupport::InMemoryMessageQueues> queues = std::make_shared<testsupport::InMemoryMessageQueues>();
    std::unique_ptr<IDataLink> peer = IDataLink::create("p", "AttendedUi", queues);
    std::shared_ptr<IAsynchronousDataLink> link = makeLink(IDataLink::create("p", "Attended", queues));
    RecordingClient client;
};

TEST_F(AsynchronousDataLinkTest, SendsRunAsTasksAndDrawIdsFromOneCounterWithSynchronousSends) {
    ASSERT_TRUE(link->init());
    EXPECT_EQ(link->getName(), "Attended");
    std::vector<bool> results;
    link->send(
        "AttendedUi", dataCommand("one"), [&](bool sent) { results.push_back(sent); }, SendOptions().forListener());
    link->send("Nobody", dataCommand("lost"), [&](bool sent) { results.push_back(sent); });
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(receiveOne(*peer).ok);

    scheduler->advanceTicks(2);
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    const auto first = receiveOne(*peer);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.from, "Attended");
    EXPECT_EQ(first.id, 2);
    EXPECT_FALSE(first.sync);
    EXPECT_TRUE(first.toListener);
    EXPECT_FALSE(first.ack);
    EXPECT_EQ(first.payload, dataCommand("one"));

    // The failed send used id 3; the synchronous one takes 4, and its
    // acknowledgement is already waiting.
    ASSERT_TRUE(peerSends(dataCommand("sync"), FrameOptions().withId(4).synchronous().acknowledging()));
    EXPECT_TRUE(link->synchronousSend("AttendedUi", dataCommand("sync")));
    const auto request = receiveOne(*peer);
    EXPECT_EQ(request.id, 4);
    EXPECT_TRUE(request.sync);
    EXPECT_FALSE(request.toListener);
    EXPECT_FALSE(request.ack);
    // An acknowledgement is not delivered to anyone.
    EXPECT_TRUE(client.heard.empty());
}

// A burst is read in the next poll, however long; a queue's worth at most
// per poll, so senders that keep writing never hold the poll. While a burst
// comes the polls are 30 ms apart, otherwise 100 ms.
TEST_F(AsynchronousDataLinkTest, EachPollTakesEveryFrameWaitingUpToAQueuesWorth) {
    ASSERT_TRUE(link->init());
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(peerSends(dataCommand(std::to_string(i)), FrameOptions().withId(i + 2)));
    }
    scheduler->advance(90ms);
    EXPECT_EQ(client.heard.size(), 0u);
    scheduler->advance(10ms);
    ASSERT_EQ(client.heard.size(), 15u);
    EXPECT_EQ(client.heard.front(), "message AttendedUi 0 " + dataCommand("0"));
    EXPECT_EQ(client.heard.back(), "message AttendedUi 0 " + dataCommand("14"));

    // A full queue, and a peer that writes again for every frame read: what
    // came meanwhile waits for the next poll.
    client.heard.clear();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(peerSends(dataCommand("full"), FrameOptions().withId(1)));
    }
    client.onHeard = [&] { peerSends(dataCommand("more"), FrameOptions().withId(1)); };
    scheduler->advance(20ms);
    EXPECT_EQ(client.heard.size(), 0u);
    scheduler->advance(10ms);
    EXPECT_EQ(client.heard.size(), 100u);
    client.onHeard = nullptr;
    scheduler->advance(30ms);
    EXPECT_EQ(client.heard.size(), 200u);
    EXPECT_EQ(client.heard.back(), "message AttendedUi 0 " + dataCommand("more"));

    // Three polls in a row that find nothing end the burst: the next comes
    // 100 ms later. A single frame, a keep-alive's, starts none.
    scheduler->advance(90ms);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(peerSends(dataCommand("idle"), FrameOptions().withId(1)));
        scheduler->advance(90ms);
        EXPECT_EQ(client.heard.size(), 200u + i);
        scheduler->advance(10ms);
        EXPECT_EQ(client.heard.size(), 201u + i);
    }
}

// The queued sends go out in one task, in order. Once a frame does not go
// in, those queued behind it for the same address are not tried, so none
// overtakes it, even when room has come meanwhile; other addresses, and what
// is queued after the failure, go on.
TEST_F(AsynchronousDataLinkTest, QueuedSendsRunInOneTaskAndNoneOvertakesOneThatFailed) {
    ASSERT_TRUE(link->init());
    auto small = IDataLink::create("p", "Small", queues);
    ASSERT_TRUE(small->init(1, 16384));
    std::vector<std::string> results;
    const auto record = [&](const std::string& name) {
        return [&results, name](bool sent) { results.push_back(name + (sent ? " sent" : " failed")); };
    };
    link->send("Small", dataCommand("one"), record("one"));
    link->send("Small", dataCommand("two"), [&](bool sent) {
        record("two")(sent);
        // The queue has room again, and a send queued now is tried.
        EXPECT_TRUE(receiveOne(*small).ok);
        link->send("Small", dataCommand("after"), record("after"));
    });
    link->send("Small", dataCommand("three"), record("three"));
    link->send("AttendedUi", dataCommand("other"), record("other"));
    EXPECT_EQ(scheduler->getTasksSize(), 2u);  // the poll and the sends
    scheduler->advanceTicks(1);
    EXPECT_EQ(results, (std::vector<std::string>{"one sent", "two failed", "three failed", "other sent",
                                                  "after sent"}));
    EXPECT_EQ(receiveOne(*small).payload, dataCommand("after"));
    EXPECT_EQ(receiveOne(*peer).payload, dataCommand("other"));
}

// A send queued on behalf of something that has gone when its turn comes
// (a connection destroyed meanwhile, whose messages its owner sends again on
// the next one) does not go out.
TEST_F(AsynchronousDataLinkTest, SendOfASenderThatHasGoneIsDropped) {
    ASSERT_TRUE(link->init());
    auto gone = std::make_shared<int>(0);
    const auto staying = std::make_shared<int>(0);
    std::vector<std::string> results;
    link->send(
        "AttendedUi", dataCommand("stale"), [&](bool sent) { results.push_back(sent ? "stale sent" : "stale dropped"); },
        SendOptions().onBehalfOf(gone));
    link->send(
        "AttendedUi", dataCommand("fresh"), [&](bool sent) { results.push_back(sent ? "fresh sent" : "fresh dropped"); },
        SendOptions().onBehalfOf(staying));
    gone.reset();
    scheduler->advanceTicks(1);
    EXPECT_EQ(results, (std::vector<std::string>{"stale dropped", "fresh sent"}));
    EXPECT_EQ(receiveOne(*peer).payload, dataCommand("fresh"));
    EXPECT_FALSE(receiveOne(*peer).ok);
}

TEST_F(AsynchronousDataLinkTest, SynchronousRequestIsEchoedOnceBeforeItsClientsHearOfIt) {
    ASSERT_TRUE(link->init());
    std::size_t echoesWhenHeard = 99;
    client.onHeard = [&] { echoesWhenHeard = queues->messages("p_AttendedUi").size(); };
    ASSERT_TRUE(peerSends(dataCommand("request"), FrameOptions().withId(77).synchronous().forListener()));
    scheduler->advance(100ms);

    EXPECT_EQ(client.heard, (std::vector<std::string>{"request AttendedUi 1 " + dataCommand("request")}));
    EXPECT_EQ(echoesWhenHeard, 1u);
    const auto echo = receiveOne(*peer);
    ASSERT_TRUE(echo.ok);
    EXPECT_EQ(echo.payload, dataCommand("request"));
    EXPECT_TRUE(echo.sync);
    EXPECT_EQ(echo.id, 77);
    EXPECT_FALSE(echo.toListener);
    EXPECT_TRUE(echo.ack);
    scheduler->advance(500ms);
    EXPECT_FALSE(receiveOne(*peer).ok);
}

TEST_F(AsynchronousDataLinkTest, SynchronousSendGivesUpAfterSixSecondsAndALateAckChangesNothing) {
    ASSERT_TRUE(link->init());
    const auto start = scheduler->manualClock().now();
    EXPECT_FALSE(link->synchronousSend("AttendedUi", dataCommand("unanswered")));
    const auto waited = scheduler->manualClock().now() - start;
    EXPECT_GE(waited, 6s);
    EXPECT_LT(waited, 6s + 20ms);

    ASSERT_TRUE(peerSends(dataCommand("unanswered"), FrameOptions().withId(2).synchronous().acknowledging()));
    scheduler->advance(200ms);
    EXPECT_TRUE(client.heard.empty());
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "Get ack msg timeout. Id: 2 Message: " + dataCommand("unanswered")),
              1u);
}

// While it waits, the synchronous send does the poll's work: what the peer
// sent meanwhile reaches the clients, and its request is acknowledged,
// before the wait ends.
TEST_F(AsynchronousDataLinkTest, FramesArrivingDuringTheWaitAreHandledBeforeItEnds) {
    ASSERT_TRUE(link->init());
    ASSERT_TRUE(peerSends(dataCommand("plain"), FrameOptions().withId(10)));
    ASSERT_TRUE(peerSends(dataCommand("asks"), FrameOptions().withId(11).synchronous()));
    ASSERT_TRUE(peerSends(dataCommand("mine"), FrameOptions().withId(2).synchronous().acknowledging()));
    EXPECT_TRUE(link->synchronousSend("AttendedUi", dataCommand("mine")));
    EXPECT_EQ(client.heard, (std::vector<std::string>{"message AttendedUi 0 " + dataCommand("plain"),
                                                      "request AttendedUi 0 " + dataCommand("asks")}));
    receiveOne(*peer);  // our request
    const auto echo = receiveOne(*peer);
    EXPECT_EQ(echo.id, 11);
    EXPECT_TRUE(echo.ack);
}

TEST_F(AsynchronousDataLinkTest, PayloadsThatAreNoCommandAreDroppedUnanswered) {
    ASSERT_TRUE(link->init());
    const struct {
        const char* payload;
        const char* heard;  // nullptr: dropped
    } cases[] = {
        {"not json", nullptr},
        {R"({"command":{"$":"Nope"}})", nullptr},
        {R"({"command":"Shutdown"})", nullptr},
        {R"({"command":{"id":"x","$":"Pong"}})", R"({"command":{"id":"x","$":"Pong"}})"},
        {"{}", R"({"command":{"to":"","from":"","$":"ConnectTo"}})"},
    };
    std::vector<std::string> expected;
    std::int64_t id = 20;
    for (const auto& c : cases) {
        ASSERT_TRUE(peerSends(c.payload, FrameOptions().withId(id++).synchronous()));
        scheduler->advance(100ms);
        if (c.heard != nullptr) {
            expected.push_back("request AttendedUi 0 " + std::string(c.heard));
        }
    }
    EXPECT_EQ(client.heard, expected);
    // Only the two that parsed were acknowledged.
    EXPECT_EQ(receiveOne(*peer).id, 23);
    EXPECT_EQ(receiveOne(*peer).id, 24);
    EXPECT_FALSE(receiveOne(*peer).ok);
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error, "Could not deserialize msg: not json"), 1u);
}

TEST_F(AsynchronousDataLinkTest, KeepAlivesAreDeliveredWithoutAReceivedLine) {
    ASSERT_TRUE(link->init());
    ASSERT_TRUE(peerSends(textOf(protocol::Root{protocol::Ping{"a1B2c3D4e5"}}), FrameOptions().withId(2)));
    ASSERT_TRUE(peerSends(textOf(protocol::Root{protocol::Pong{{"a1B2c3D4e5"}}}), FrameOptions().withId(3)));
    const std::string data = dataCommand(R"({"password":"hunter2"})");
    ASSERT_TRUE(peerSends(data, FrameOptions().withId(4)));
    scheduler->advance(300ms);
    EXPECT_EQ(client.heard.size(), 3u);
    capture.stop();
    std::vector<std::string> received;
    for (const auto& message : capture.sink().messages()) {
        if (message.find("Received msg from:") == 0) {
            received.push_back(message);
        }
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].find("Received msg from: AttendedUi Id: 4 Message: "), 0u);
    EXPECT_EQ(received[0].find("hunter2"), std::string::npos);
    EXPECT_NE(received[0].find("Sync: 0 Ack: 0"), std::string::npos);
}

TEST_F(AsynchronousDataLinkTest, StopRunsQueuedSendsThenStopsTheLink) {
    ASSERT_TRUE(link->init());
    std::vector<std::string> results;
    link->send("AttendedUi", dataCommand("queued"), [&](bool sent) { results.push_back(sent ? "sent" : "failed"); });
    EXPECT_TRUE(link->stop());
    EXPECT_EQ(results, (std::vector<std::string>{"sent"}));
    EXPECT_TRUE(receiveOne(*peer).ok);

    link->send("AttendedUi", dataCommand("late"), [&](bool) { results.push_back("late"); });
    scheduler->advance(500ms);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_FALSE(link->synchronousSend("AttendedUi", dataCommand("late")));
    EXPECT_FALSE(receiveOne(*peer).ok);
    EXPECT_FALSE(link->stop());
    EXPECT_TRUE(link->isStopped());
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "Stopping datalink, name: Attended"), 1u);
}

// An owner that lets the link go from inside a notification (a connection
// closing on the command it hears) must not pull it away under the poll task
// that is delivering it.
TEST_F(AsynchronousDataLinkTest, ClientMayDropTheLastReferenceInsideANotification) {
    ASSERT_TRUE(link->init());
    std::vector<bool> results;
    link->send("AttendedUi", dataCommand("queued"), [&](bool sent) { results.push_back(sent); });
    client.onHeard = [&] {
        link->unsubscribe(&client);
        link.reset();
    };
    ASSERT_TRUE(peerSends(dataCommand("close"), FrameOptions().withId(2)));
    scheduler->advance(200ms);
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(client.heard.size(), 1u);
    EXPECT_EQ(results, (std::vector<bool>{true}));
    scheduler->advance(500ms);
    EXPECT_EQ(client.heard.size(), 1u);
}

TEST_F(AsynchronousDataLinkTest, WithoutAnEndpointNothingRuns) {
    queues->failCreation("Permission denied");
    auto failing = makeLink(IDataLink::create("p", "Unattended", queues));
    EXPECT_FALSE(failing->init());
    EXPECT_EQ(scheduler->getTasksSize(), 0u);

    auto empty = makeLink(nullptr);
    EXPECT_FALSE(empty->init());
    bool called = false;
    bool result = true;
    empty->send("AttendedUi", dataCommand("x"), [&](bool sent) {
        called = true;
        result = sent;
    });
    scheduler->advanceTicks(1);
    EXPECT_TRUE(called);
    EXPECT_FALSE(result);
    EXPECT_FALSE(empty->synchronousSend("AttendedUi", dataCommand("x")));
    EXPECT_EQ(empty->getName(), "");
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error, "unable to initialize data link"), 2u);
}

// The peer process answers on its own poll; this side runs its tasks on the
// real clock.
TEST(AsynchronousDataLinkProcesses, TwoProcessesExchangeCommandsQueuedAndSynchronouslyBothWays) {
    testsupport::LogCapture capture;
    testsupport::QueuePrefix prefix;
    testsupport::Subprocess peer(
        {std::string(QUILLON_BIN_DIR) + "/datalink_peer", "async", prefix.text(), "AttendedUi"});
    ASSERT_EQ(peer.readLine(10s), std::string("ready"));

    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto link = IAsynchronousDataLink::create(IDataLink::create(prefix.text(), "Attended"),
                                              scheduler->getTaskQueue("AsynchronousDataLink"));
    RecordingClient client;
    link->subscribe(&client);
    ASSERT_TRUE(link->init());
    const auto runUntilHeard = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        scheduler->runTasksUntil(
            [&] { return client.heard.size() < count && std::chrono::steady_clock::now() < deadline; });
        return client.heard.size() >= count;
    };

    EXPECT_TRUE(link->synchronousSend("AttendedUi", dataCommand("hello")));
    EXPECT_EQ(peer.readLine(10s), "sync Attended " + dataCommand("hello"));

    bool sent = false;
    link->send("AttendedUi", dataCommand("ping-me"), [&](bool ok) { sent = ok; });
    ASSERT_TRUE(runUntilHeard(1));
    EXPECT_TRUE(sent);
    EXPECT_EQ(peer.readLine(10s), std::string("got Attended ping-me"));
    EXPECT_EQ(client.heard[0], "message AttendedUi 0 " + dataCommand("echo:ping-me"));

    // The peer's synchronous send is acknowledged by this side's poll.
    link->send("AttendedUi", dataCommand("call-me-back"));
    ASSERT_TRUE(runUntilHeard(2));
    EXPECT_EQ(client.heard[1], "request AttendedUi 0 " + dataCommand("callback"));
    EXPECT_EQ(peer.readLine(10s), std::string("got Attended call-me-back"));
    EXPECT_EQ(peer.readLine(10s), std::string("synchronous send: 1"));

    link->send("AttendedUi", textOf(protocol::Root{protocol::Disconnect{}}));
    ASSERT_TRUE(runUntilHeard(3));
    EXPECT_EQ(client.heard[2], "message AttendedUi 0 " + textOf(protocol::Root{protocol::Shutdown{}}));
    const auto status = peer.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    link->unsubscribe(&client);
}

}  // namespace
}  // namespace interprocess
