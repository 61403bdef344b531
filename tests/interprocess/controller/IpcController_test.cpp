// IPC controllers of several processes inside one test, on virtual time over
// in-memory queues: connecting by role name, messages both ways in order,
// messages that wait for their role, forged senders, routing by exact role
// name, peers that go away and come back, failed sends, and stopping.
#include "interprocess/IIpcController.h"

#include "common/logging/ILogger.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/datalink/IDataLink.h"
#include "interprocess/protocol/Commands.h"
#include "persistence/Json.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/interprocess/ReceivedFrame.h"
#include "support/VirtualTimeScheduler.h"
#include "support/interprocess/InMemoryMessageQueues.h"
#include "support/interprocess/VirtualTimeIpc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using helper::ApplicationType;
using Level = common::ILogger::Level;
using Events = std::vector<std::string>;

class RecordingClient : public IIpcControllerClient {
public:
    void onIpcClientListening(const std::string& address) override { events.push_back("listening " + address); }
    void onIpcClientConnected(const std::string& address) override { events.push_back("connected " + address); }
    void onIpcClientDisconnected(const std::string& address) override {
        events.push_back("disconnected " + address);
        if (onDisconnected) {
            onDisconnected(address);
        }
    }
    void onIpcClientMessageReceived(const ApplicationType& sender, const std::string& payload) override {
        messages.push_back(std::string(helper::ToString(sender)) + " " + payload);
    }

    Events events;
    Events messages;
    std::function<void(const std::string&)> onDisconnected;
};

// One process: its controller and what its client heard.
struct Process {
    std::unique_ptr<IIpcController> controller;
    RecordingClient client;
};

class IpcControllerTest : public testing::Test {
protected:
    std::unique_ptr<Process> start(const std::string& address) {
        auto process = std::make_unique<Process>();
        process->controller = IIpcController::create(address, testsupport::VirtualTimeIpc::kPrefix, *ipc.scheduler,
                                                     common::ILogger::create("IpcController"), ipc.clock, ipc.queues);
        process->controller->subscribe(&process->client);
        EXPECT_TRUE(process->controller->start());
        return process;
    }
    // A user interface that connects to the service, and again whenever it
    // loses it, as its owner does.
    std::unique_ptr<Process> startUi(const std::string& address, const std::string& service = "Attended") {
        auto process = start(address);
        Process* ui = process.get();
        process->client.onDisconnected = [ui, service](const std::string& peer) {
            if (peer == service) {
                ui->controller->connectToService(service);
            }
        };
        process->controller->connectToService(service);
        return process;
    }
    std::size_t logged(Level level, const std::string& message) {
        capture.stop();
        return testsupport::countLogged(capture.sink(), level, message);
    }

    testsupport::LogCapture capture;
    testsupport::VirtualTimeIpc ipc;
};

TEST_F(IpcControllerTest, UiConnectsByRoleNameAndMessagesFlowBothWaysInOrder) {
    auto service = start("Attended");
    auto ui = start("AttendedUi");
    std::vector<bool> connected;
    ui->controller->connectToService("Attended", [&](bool ok) { connected.push_back(ok); });
    ipc.advance(500ms);
    EXPECT_EQ(connected, (std::vector<bool>{true}));
    EXPECT_EQ(service->client.events, (Events{"listening Attended", "connected AttendedUi"}));
    EXPECT_EQ(ui->client.events, (Events{"listening AttendedUi", "connected Attended"}));

    Events toUi;
    Events toService;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(service->controller->send(ApplicationType::AttendedUi, "s" + std::to_string(i)));
        EXPECT_TRUE(ui->controller->send(ApplicationType::Attended, "u" + std::to_string(i)));
        toUi.push_back("Attended s" + std::to_string(i));
        toService.push_back("AttendedUi u" + std::to_string(i));
    }
    EXPECT_FALSE(service->controller->send(ApplicationType::AttendedUi, ""));
    ipc.advance(3000ms);
    EXPECT_EQ(ui->client.messages, toUi);
    EXPECT_EQ(service->client.messages, toService);
}

TEST_F(IpcControllerTest, MessagesForARoleWaitUntilItConnectsAndFollowInOrder) {
    auto service = start("Attended");
    for (const char* payload : {"m1", "m2", "m3"}) {
        service->controller->send(ApplicationType::AttendedUi, payload);
    }
    ipc.advance(2000ms);
    auto ui = startUi("AttendedUi");
    ipc.advance(2000ms);
    EXPECT_EQ(ui->client.messages, (Events{"Attended m1", "Attended m2", "Attended m3"}));
    EXPECT_EQ(logged(Level::Debug, "queue message to: 'AttendedUi', json: 'm2'"), 1u);
}

// The user interface sends while its connection still waits for the
// service's answer: the message waits for the connection.
TEST_F(IpcControllerTest, MessageForAPeerStillConnectingWaitsForIt) {
    auto service = start("Attended");
    auto ui = startUi("AttendedUi");
    ipc.advance(20ms);
    // Its connection exists; the service reads the request at its next poll.
    ASSERT_EQ(ui->client.events, (Events{"listening AttendedUi"}));
    ui->controller->send(ApplicationType::Attended, "early");
    ipc.advance(1000ms);
    EXPECT_EQ(service->client.messages, (Events{"AttendedUi early"}));
}

// Frames name their sender themselves: only a role that may talk to the
// service is heard, never the service's own role; and a user interface of
// another login session gets nothing meant for the user interface.
TEST_F(IpcControllerTest, ForgedSendersAreDroppedAndMessagesGoOnlyToTheRolesExactAddress) {
    auto service = start("Attended");
    ipc.advance(50ms);
    std::vector<std::unique_ptr<Process>> strangers;
    for (const char* address : {"AttendedUiX", "UnattendedUi", "Attended-5"}) {
        strangers.push_back(startUi(address));
    }
    // The service's own role, written straight into its queue.
    auto forger = ipc.rawPeer("Attended");
    const std::string forged = persistence::json_text(protocol::Root{protocol::ConnectTo{"Attended", "Attended"}});
    forger->send("Attended", {forged.begin(), forged.end()}, FrameOptions().withId(9).forListener());
    ipc.advance(500ms);
    EXPECT_EQ(service->client.events, (Events{"listening Attended"}));

    auto otherSession = startUi("AttendedUi-7");
    ipc.advance(500ms);
    ASSERT_EQ(service->client.events, (Events{"listening Attended", "connected AttendedUi-7"}));
    service->controller->send(ApplicationType::AttendedUi, "for the ui");
    otherSession->controller->send(ApplicationType::Attended, "from session 7");
    EXPECT_FALSE(service->controller->synchronousSend(ApplicationType::AttendedUi, "sync"));
    ipc.advance(1000ms);
    EXPECT_TRUE(otherSession->client.messages.empty());
    EXPECT_EQ(service->client.messages, (Events{"AttendedUi from session 7"}));

    auto ui = startUi("AttendedUi");
    ipc.advance(1000ms);
    EXPECT_EQ(ui->client.messages, (Events{"Attended for the ui"}));
    EXPECT_TRUE(otherSession->client.messages.empty());
    for (const char* address : {"AttendedUiX", "UnattendedUi", "Attended-5", "Attended"}) {
        EXPECT_GE(logged(Level::Warning,
                         std::string("frame from '") + address + "' dropped: no role that may talk to 'Attended'"),
                  1u)
            << address;
    }
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                       "unable to find transport layer for application: 'AttendedUi'"),
              1u);
}

TEST_F(IpcControllerTest, PeerThatDiesIsNoticedOnceAndMessagesMeanwhileFollowWhenItReturns) {
    auto service = start("Attended");
    auto ui = startUi("AttendedUi");
    ipc.advance(500ms);
    ASSERT_EQ(service->client.events, (Events{"listening Attended", "connected AttendedUi"}));
    // Gone without a word, as after kill -9.
    ui.reset();
    ipc.advance(13000ms);
    EXPECT_EQ(service->client.events,
              (Events{"listening Attended", "connected AttendedUi", "disconnected AttendedUi"}));
    for (const char* payload : {"a", "b", "c"}) {
        service->controller->send(ApplicationType::AttendedUi, payload);
    }
    ipc.advance(2000ms);
    ui = startUi("AttendedUi");
    ipc.advance(3000ms);
    EXPECT_EQ(ui->client.messages, (Events{"Attended a", "Attended b", "Attended c"}));
    EXPECT_EQ(service->client.events, (Events{"listening Attended", "connected AttendedUi", "disconnected AttendedUi",
                                              "connected AttendedUi"}));
}

// The service gave the user interface up without a word: what the user
// interface sends reaches no connection, is told lost, and the user
// interface is asked to close, so that it connects anew at once.
TEST_F(IpcControllerTest, PeerWhoseConnectionIsGoneIsAskedToCloseAndItsMessageToldLost) {
    auto service = start("Attended");
    auto ui = startUi("AttendedUi");
    ipc.advance(500ms);
    service->controller->disconnectApplication(ApplicationType::AttendedUi);
    ui->controller->send(ApplicationType::Attended, IpcMessage::ToString(ipcmessages::QuitRequest{}));
    ipc.advance(1000ms);
    EXPECT_EQ(ui->client.events, (Events{"listening AttendedUi", "connected Attended", "disconnected Attended",
                                         "connected Attended"}));
    ui->controller->send(ApplicationType::Attended, "again");
    ipc.advance(500ms);
    EXPECT_EQ(service->client.messages, (Events{"AttendedUi again"}));
    EXPECT_EQ(logged(Level::Warning, "message of type 'QuitRequest' from 'AttendedUi' lost: no connection takes it"),
              1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info,
                                       "'AttendedUi' sends on a connection that is gone here; asking it to close"),
              1u);
}

// A burst of a thousand messages each way at the roles' own tick, one task
// every 10 ms: every message arrives, in order, no frame is refused for a
// full queue, and the burst takes a few hundred ticks, where a task or two
// per message would take thousands.
TEST(IpcControllerBurst, ThousandMessagesEachWayArriveInOrderAtTheRolesTick) {
    testsupport::LogCapture capture;
    const auto scheduler = testsupport::VirtualTimeScheduler::create(10);
    const std::shared_ptr<common::ISteadyClock> clock(std::shared_ptr<void>(), &scheduler->manualClock());
    const auto queues = std::make_shared<testsupport::InMemoryMessageQueues>();
    const auto start = [&](const std::string& address, RecordingClient& client) {
        auto controller = IIpcController::create(address, "p", *scheduler, common::ILogger::create("IpcController"),
                                                 clock, queues);
        controller->subscribe(&client);
        EXPECT_TRUE(controller->start());
        return controller;
    };
    RecordingClient serviceClient;
    RecordingClient uiClient;
    auto service = start("Attended", serviceClient);
    auto ui = start("AttendedUi", uiClient);
    ui->connectToService("Attended");
    scheduler->advance(1000ms);
    ASSERT_EQ(uiClient.events, (Events{"listening AttendedUi", "connected Attended"}));

    constexpr int kBurst = 1000;
    Events toUi;
    Events toService;
    for (int i = 1; i <= kBurst; ++i) {
        service->send(ApplicationType::AttendedUi, "s" + std::to_string(i));
        ui->send(ApplicationType::Attended, "u" + std::to_string(i));
        toUi.push_back("Attended s" + std::to_string(i));
        toService.push_back("AttendedUi u" + std::to_string(i));
    }
    int ticks = 0;
    for (; ticks < 2000 && (uiClient.messages.size() < toUi.size() || serviceClient.messages.size() < toService.size());
         ++ticks) {
        scheduler->advanceTicks(1);
    }
    EXPECT_EQ(uiClient.messages, toUi);
    EXPECT_EQ(serviceClient.messages, toService);
    EXPECT_LT(ticks, 500);
    EXPECT_EQ(uiClient.events, (Events{"listening AttendedUi", "connected Attended"}));
    capture.stop();
    for (const auto& record : capture.sink().records()) {
        EXPECT_LT(record._level, Level::Warning) << record._message;
    }
    service->unsubscribe(&serviceClient);
    ui->unsubscribe(&uiClient);
}

// The user interface reads nothing for a while and its queue stays full: a
// message for it waits for room rather than failing, and the service's
// ping, which does not go in, drops the connection. The close request that
// tells the user interface does not go in either: it is told again once its
// queue has room, long before its ping would find out, and gets the message
// on its new connection.
TEST_F(IpcControllerTest, PeerWhoseFullQueueTookNoCloseRequestIsToldAgain) {
    auto service = start("Attended");
    auto ui = startUi("AttendedUi");
    ipc.advance(550ms);
    const std::string queue = std::string(testsupport::VirtualTimeIpc::kPrefix) + "_AttendedUi";
    service->controller->send(ApplicationType::AttendedUi, "next");
    const Events dropped{"listening Attended", "connected AttendedUi", "disconnected AttendedUi"};
    for (int tick = 0; tick < 2000 && service->client.events != dropped; ++tick) {
        while (ipc.queues->put(queue, {'j', 'u', 'n', 'k'})) {
        }
        ipc.advance(1ms);
    }
    ASSERT_EQ(service->client.events, dropped);
    EXPECT_TRUE(ui->client.messages.empty());
    ipc.advance(800ms);
    EXPECT_EQ(ui->client.messages, (Events{"Attended next"}));
    EXPECT_EQ(ui->client.events, (Events{"listening AttendedUi", "connected Attended", "disconnected Attended",
                                         "connected Attended"}));
    EXPECT_EQ(logged(Level::Error, "unable to send ping"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error, "unable to send message"), 0u);
}

TEST_F(IpcControllerTest, PeerBackBeforeItsLossWasNoticedReplacesItsOldConnection) {
    auto service = start("Attended");
    auto ui = startUi("AttendedUi");
    ipc.advance(500ms);
    ui.reset();
    ui = startUi("AttendedUi");
    ipc.advance(20000ms);
    EXPECT_EQ(service->client.events, (Events{"listening Attended", "connected AttendedUi", "connected AttendedUi"}));
    service->controller->send(ApplicationType::AttendedUi, "to the new one");
    ipc.advance(500ms);
    EXPECT_EQ(ui->client.messages, (Events{"Attended to the new one"}));
}

TEST_F(IpcControllerTest, ConnectToServiceAnswersAtOnceForAKnownAddressAndFreesAFailedOne) {
    auto service = start("Attended");
    auto ui = start("AttendedUi");
    Events results;
    ui->controller->connectToService("Nobody", [&](bool ok) { results.push_back("Nobody " + std::to_string(ok)); });
    ipc.advance(100ms);
    ui->controller->connectToService("Nobody", [&](bool ok) { results.push_back("Nobody " + std::to_string(ok)); });
    ui->controller->connectToService("Attended", [&](bool ok) { results.push_back("first " + std::to_string(ok)); });
    // Still waiting for the answer to the first.
    ui->controller->connectToService("Attended", [&](bool ok) { results.push_back("second " + std::to_string(ok)); });
    ipc.advance(500ms);
    EXPECT_EQ(results, (Events{"Nobody 0", "second 1", "Nobody 0", "first 1"}));
    EXPECT_EQ(ui->client.events,
              (Events{"listening AttendedUi", "disconnected Nobody", "disconnected Nobody", "connected Attended"}));
}

// An owner that tries again as soon as it hears false: the attempt that
// failed is still in the map then, and must not pass for a connection.
TEST_F(IpcControllerTest, AttemptMadeOnHearingAFailureIsANewAttempt) {
    auto ui = start("AttendedUi");
    ipc.advance(50ms);
    std::unique_ptr<interprocess::IDataLink> service;
    // The service played by hand: it turns every request away.
    const auto rejectRequests = [&] {
        for (auto frame = testsupport::receiveFrame(*service); frame.ok; frame = testsupport::receiveFrame(*service)) {
            std::string text;
            persistence::json_serialize(protocol::Root{protocol::ConnectRejected{}}, text);
            service->send("AttendedUi", {text.begin(), text.end()}, FrameOptions().withId(1));
        }
    };
    const struct {
        std::string name;
        std::chrono::milliseconds wait;
    } cases[] = {{"unreachable", 100ms}, {"rejected", 300ms}, {"unanswered", 8000ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name != "unreachable") {
            service = ipc.rawPeer("Attended");
        }
        std::vector<bool> results;
        std::function<void(bool)> attempt = [&](bool ok) {
            results.push_back(ok);
            if (!ok && results.size() < 3) {
                ui->controller->connectToService("Attended", attempt);
            }
        };
        ui->client.events.clear();
        ui->controller->connectToService("Attended", attempt);
        for (auto waited = 0ms; waited < c.wait * 4; waited += 100ms) {
            ipc.advance(100ms);
            if (c.name == "rejected") {
                rejectRequests();
            }
        }
        EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
        // One disconnection for each attempt that failed.
        EXPECT_EQ(ui->client.events, (Events(3, "disconnected Attended")));
    }
}

// The new attempt is made after the failed one's loss is told: a client
// that stops the controller then leaves nothing to connect.
TEST_F(IpcControllerTest, ControllerStoppedOnHearingOfTheLossMakesNoNewAttempt) {
    auto ui = start("AttendedUi");
    ui->client.onDisconnected = [&](const std::string&) { ui->controller->stop(); };
    int results = 0;
    ui->controller->connectToService("Attended", [&](bool) {
        ++results;
        ui->controller->connectToService("Attended", [&](bool) { ++results; });
    });
    ipc.advance(500ms);
    EXPECT_EQ(results, 1);
    EXPECT_EQ(ui->client.events, (Events{"listening AttendedUi", "disconnected Attended"}));
    EXPECT_EQ(logged(Level::Info, "connect request to 'Attended'"), 1u);
}

// The user interface's queue is full for a while: the message whose frame
// did not go out waits, with the one behind it, for the next connection.
TEST_F(IpcControllerTest, MessageWhoseFrameFailedIsSentAgainOnTheNextConnection) {
    auto service = start("Attended");
    auto ui = startUi("AttendedUi");
    ipc.advance(500ms);
    while (ipc.queues->put("p_AttendedUi", {'?'})) {
    }
    service->controller->send(ApplicationType::AttendedUi, "first");
    service->controller->send(ApplicationType::AttendedUi, "second");
    ipc.advance(30000ms);
    EXPECT_EQ(ui->client.messages, (Events{"Attended first", "Attended second"}));
    EXPECT_EQ(logged(Level::Warning, "message of type 'unknown' to 'AttendedUi' lost: it could not be sent"), 0u);
}

// A frame too large for the queue never goes out: after its second failed
// connection it is given up, and what was sent after it still arrives.
// A chat message of that many characters and then a short one from the
// service to its user interface, whose queue has slots of that size: what
// the user interface got and how often it lost the service.
struct NeverSent {
    Events messages;
    std::ptrdiff_t disconnections = 0;
};

class NeverSentTest : public IpcControllerTest {
protected:
    NeverSent sendTooLarge(std::size_t text, std::size_t peerSlot, std::chrono::milliseconds wait) {
        ipc.queues->make(std::string(testsupport::VirtualTimeIpc::kPrefix) + "_AttendedUi", 100, peerSlot);
        auto service = start("Attended");
        auto ui = startUi("AttendedUi");
        ipc.advance(500ms);
        ipcmessages::ChatMessage chat;
        chat.message.value = std::string(text, 'x');
        service->controller->send(ApplicationType::AttendedUi, IpcMessage::ToString(chat));
        service->controller->send(ApplicationType::AttendedUi, "after");
        ipc.advance(wait);
        // Its text is never shown.
        capture.stop();
        for (const auto& record : capture.sink().records()) {
            EXPECT_EQ(record._message.find("xxx"), std::string::npos) << record._message.substr(0, 80);
        }
        return {ui->client.messages,
                std::count(ui->client.events.begin(), ui->client.events.end(), "disconnected Attended")};
    }
};

// Told lost before it is sent, by its type: the connection stays and the
// next message follows at once.
TEST_F(NeverSentTest, OneTooLargeForAnyFrameIsToldLostAndTheConnectionStays) {
    const NeverSent result = sendTooLarge(17000, 16384, 500ms);
    EXPECT_EQ(result.messages, (Events{"Attended after"}));
    EXPECT_EQ(result.disconnections, 0);
    EXPECT_EQ(logged(Level::Warning, "message of type 'ChatMessage' to 'AttendedUi' lost: it is too large for a frame"),
              1u);
}

// The peer's queue has smaller slots: each send fails and drops the
// connection, and the message is given up after its second one.
TEST_F(NeverSentTest, OneThePeersQueueCannotTakeIsGivenUpAfterItsSecondConnection) {
    const NeverSent result = sendTooLarge(8000, 4096, 60000ms);
    EXPECT_EQ(result.messages, (Events{"Attended after"}));
    EXPECT_EQ(result.disconnections, 2);
    EXPECT_EQ(logged(Level::Warning, "message of type 'ChatMessage' to 'AttendedUi' lost: it could not be sent"), 1u);
}

TEST_F(IpcControllerTest, DisconnectApplicationDropsWaitingMessagesAndStopHappensOnce) {
    auto service = start("Attended");
    service->controller->send(ApplicationType::AttendedUi, "old");
    service->controller->disconnectApplication(ApplicationType::AttendedUi);
    service->controller->send(ApplicationType::AttendedUi, "new");
    auto ui = startUi("AttendedUi");
    ipc.advance(1000ms);
    EXPECT_EQ(ui->client.messages, (Events{"Attended new"}));

    EXPECT_TRUE(service->controller->stop());
    EXPECT_FALSE(service->controller->stop());
    EXPECT_TRUE(service->controller->isStopped());
    EXPECT_TRUE(service->controller->send(ApplicationType::AttendedUi, "kept"));
    bool called = false;
    service->controller->connectToService("AttendedUi", [&](bool) { called = true; });
    ipc.advance(1000ms);
    EXPECT_FALSE(called);
    EXPECT_EQ(ui->client.messages.size(), 1u);
    service.reset();
    EXPECT_EQ(logged(Level::Warning, "message of type 'unknown' to 'AttendedUi' lost: its peer was given up"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                       "message of type 'unknown' to 'AttendedUi' lost: its peer never connected"),
              1u);
}

TEST_F(IpcControllerTest, ListenerThatStopsListeningTurnsNewPeersAway) {
    auto service = start("Attended");
    ipc.advance(50ms);
    service->controller->disconnect();
    ipc.advance(50ms);
    auto ui = start("AttendedUi");
    std::vector<bool> results;
    ui->controller->connectToService("Attended", [&](bool ok) { results.push_back(ok); });
    ipc.advance(8000ms);
    EXPECT_EQ(results, (std::vector<bool>{false}));
    EXPECT_EQ(service->client.events, (Events{"listening Attended"}));
}

TEST_F(IpcControllerTest, StartFailsWithoutAQueue) {
    ipc.queues->failCreation("Permission denied");
    auto controller = IIpcController::create("Attended", "p", *ipc.scheduler, common::ILogger::create("IpcController"),
                                             ipc.clock, ipc.queues);
    EXPECT_FALSE(controller->start());
    bool result = true;
    controller->connectToService("AttendedUi", [&](bool ok) { result = ok; });
    ipc.advance(50ms);
    EXPECT_FALSE(result);
    EXPECT_EQ(logged(Level::Error, "unable to create data link"), 1u);
}

}  // namespace
}  // namespace interprocess
