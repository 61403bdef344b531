// The skeleton's backend connection end to end: the controller over the
// web-socket connection and the Qt platform adapter, against the web-socket
// peer of tests/peers over TLS from a test CA, on virtual time.
#include "backendconnection/WebSocketConnection.h"
#include "common/connection/IConnectionController.h"
#include "common/connection/IConnectionControllerDelegate.h"
#include "common/credentialstorage/ICredentialStorage.h"
#include "common/handler/ApplicationFactories.h"
#include "qtplatform/QtCorePlatform.h"

#include "support/HexText.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"
#include "support/WebSocketPeer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace common {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Reason = IConnectionDelegate::DisconnectReason;

// What the controller told its owner.
class RecordingOwner final : public IConnectionControllerDelegate {
public:
    void onConnectionControllerConnected(std::string host, unsigned short port, std::string, std::string) override {
        // The tests expect "connected :0", which is an empty host and port 0; the last two strings
        // are left out of the record.
        add("connected " + host + ":" + std::to_string(port));
    }
    void onConnectionControllerDisconnected(bool reconnecting) override {
        add(std::string("disconnected ") + (reconnecting ? "reconnecting" : "for good"));
    }
    void onConnectionControllerMessageReceived(const std::vector<std::uint8_t>& message) override {
        add("message " + testsupport::hexOf(std::string(message.begin(), message.end())));
    }
    void onConnectionControllerRequestProxyCredentials(const std::string& proxy) override { add("proxy " + proxy); }

    // Compares whole strings, so a test can wait for an exact event and for how often it came.
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }

    std::vector<std::string> events;

private:
    void add(std::string event) { events.push_back(std::move(event)); }
};

// Members are made from top to bottom and destroyed in reverse, and later ones use earlier ones:
// settings takes the folder, platform the scheduler and the credentials, peer the settings.
// Controllers are locals of the tests and so go before the fixture.
class BackendConnectionTest : public ::testing::Test {
protected:
    bool runUntil(const std::function<bool()>& condition) { return testsupport::tickUntil(*scheduler, condition); }
    std::string url() const { return "https://localhost:" + std::to_string(peer.port()) + "/backend"; }
    std::unique_ptr<IConnectionController> createController() {
        auto controller = application::createConnectionController(*logger, *scheduler, nullptr, platform.get(),
                                                                  helper::ApplicationType::Unattended);
        controller->setDelegate(&owner);
        return controller;
    }
    // Starts and waits until the owner hears of the connection.
    void connect(IConnectionController& controller) {
        // The count below runs from the start of owner.events, so this works for a first
        // connection on an empty record. Taking the peer's event too keeps a later
        // next("connected") from finding this link.
        controller.requestStart(url());
        ASSERT_TRUE(runUntil([&] { return owner.count("connected :0") == 1; }));
        ASSERT_TRUE(peer.next("connected /backend"));
    }
    // The seconds of the controller's announced back-off.
    int announcedBackOff() {
        static const std::regex line("Reconnect after ([0-9]+) seconds");
        // Gives -1 if no such line comes, which the callers' range checks reject.
        if (!capture.sink().waitForMessage("Reconnect after")) {
            return -1;
        }
        // The first match in the log is taken, so after a second drop this would return the older
        // back-off.
        for (const std::string& message : capture.sink().messages()) {
            std::smatch match;
            if (std::regex_search(message, match, line)) {
                return std::stoi(match[1]);
            }
        }
        return -1;
    }

    testsupport::LogCapture capture{ILogger::Level::Trace};
    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<credentialstorage::ICredentialStorage> credentials = credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform = createQtCorePlatform(scheduler, *credentials, "handler_tests", "en");
    std::unique_ptr<ILogger> logger = ILogger::create("ApplicationHandler");
    testsupport::WebSocketPeer peer{settings.server};
    RecordingOwner owner;
};

TEST_F(BackendConnectionTest, MessagesTravelBothWaysAndADroppedLinkIsMadeAgainAfterTheBackOff) {
    auto controller = createController();
    // Added before the start, because headers travel in the upgrade request that opens the web
    // socket.
    controller->addToConnectionHeader("X-Device", "mac-01");
    controller->requestStart(url());
    ASSERT_TRUE(runUntil([&] { return owner.count("connected :0") == 1; }));
    const auto upgrade = peer.nextUpgrade();
    ASSERT_TRUE(upgrade);
    EXPECT_EQ(upgrade->path, "/backend");
    EXPECT_THAT(upgrade->headers, ::testing::Contains(std::make_pair(std::string("X-Device"), std::string("mac-01"))));

    std::vector<std::string> completions;
    for (const std::string message : {"one", "two", "three"}) {
        // The callback runs after the loop has moved on, so it holds its own copy of the message.
        controller->requestSendMessage(std::vector<std::uint8_t>(message.begin(), message.end()),
                                       [&completions, message](bool sent) {
                                           completions.push_back(message + (sent ? " sent" : " failed"));
                                       });
    }
    ASSERT_TRUE(runUntil([&] { return completions.size() == 3; }));
    EXPECT_THAT(completions, ElementsAre("one sent", "two sent", "three sent"));
    EXPECT_EQ(peer.next("binary"), "binary " + testsupport::hexOf("one"));
    EXPECT_EQ(peer.next("binary"), "binary " + testsupport::hexOf("two"));
    EXPECT_EQ(peer.next("binary"), "binary " + testsupport::hexOf("three"));
    peer.sendText("abc");
    peer.sendBinary(std::string("\x00\xff", 2));
    // The binary message was sent last, so once it has come the text "abc" must have come too, as
    // its bytes 61 62 63.
    ASSERT_TRUE(runUntil([&] { return owner.count("message 00ff") == 1; }));
    EXPECT_EQ(owner.count("message 616263"), 1u);

    peer.drop();
    // The tick that tells the owner starts the back-off.
    ASSERT_TRUE(runUntil([&] { return owner.count("disconnected reconnecting") == 1; }));
    const int backOff = announcedBackOff();
    EXPECT_GE(backOff, 5);
    EXPECT_LE(backOff, 10);
    // Checks both sides of the limit: with a back-off of 7 seconds, time goes to 6.95 s without a
    // connection and then to 7.05 s, where the attempt must be on its way.
    scheduler->advance(std::chrono::seconds(backOff) - 50ms);
    // This wait is in real time, to give the peer the chance to see a connection; the scheduler's
    // time stands still meanwhile.
    EXPECT_FALSE(peer.next("connected", 300ms)) << "reconnected before the back-off";
    // Without a further tick: the attempt is under way once the back-off is over.
    scheduler->advance(100ms);
    EXPECT_TRUE(peer.next("connected /backend")) << "no reconnect";
    ASSERT_TRUE(runUntil([&] { return owner.count("connected :0") == 2; }));
    // The full list shows that the drop was reported once and that no extra events came between.
    EXPECT_THAT(owner.events, ElementsAre("connected :0", "message 616263", "message 00ff",
                                          "disconnected reconnecting", "connected :0"));
}

TEST_F(BackendConnectionTest, AStopDuringTheBackOffReturnsAtOnceAndConnectsNoMore) {
    auto controller = createController();
    connect(*controller);
    peer.drop();
    ASSERT_TRUE(runUntil([&] { return owner.count("disconnected reconnecting") == 1; }));

    // Measured on the real clock: nothing here advances the scheduler during stop(), so a stop
    // that waited for the 5 to 10 seconds of back-off would not return within the limit.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(controller->stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    // Longer than the largest back-off of 10 seconds, so a timer left over from before the stop
    // would fire now.
    scheduler->advance(15s);
    // The condition is never met, so this just ticks the scheduler for the full 500 ms.
    testsupport::tickUntil(*scheduler, [] { return false; }, 500ms);
    EXPECT_FALSE(peer.next("connected", 1s));
    EXPECT_THAT(owner.events, ElementsAre("connected :0", "disconnected reconnecting"));
}

// A stop while an attempt is still opening must end that attempt: the socket
// would otherwise finish its handshake and hold a link to the backend that
// the stopped controller no longer knows of.
TEST_F(BackendConnectionTest, AStopWhileAnAttemptIsOpeningLeavesNoLinkAtThePeer) {
    for (const bool afterADrop : {false, true}) {
        SCOPED_TRACE(afterADrop ? "a reconnect attempt" : "the first attempt");
        // The owner is shared by both rounds, and connect() waits for a count of exactly 1.
        owner.events.clear();
        auto controller = createController();
        if (afterADrop) {
            connect(*controller);
            peer.drop();
            // Takes the close of the dropped link, so the "closed" looked for at the end can only
            // be that of the stopped attempt.
            ASSERT_TRUE(peer.next("closed"));
            ASSERT_TRUE(runUntil([&] { return owner.count("disconnected reconnecting") == 1; }));
            const int backOff = announcedBackOff();
            ASSERT_GT(backOff, 0);
            scheduler->advance(std::chrono::seconds(backOff));
        } else {
            controller->requestStart(url());
        }
        // Called without a tick after the attempt began, so the stop meets it while it is still
        // opening.
        controller->requestStop();
        ASSERT_TRUE(runUntil([&] { return owner.count("disconnected for good") == 1; }));
        // Whatever the peer saw of the attempt, it must not stay connected.
        testsupport::tickUntil(*scheduler, [] { return false; }, 500ms);
        // Both outcomes are allowed: the attempt may end before the peer sees it, or be seen and
        // then closed.
        if (peer.next("connected", 500ms)) {
            EXPECT_TRUE(peer.next("closed", 2s)) << "the stopped attempt still holds its link";
        }
        // The 1 after a drop is the link made by connect(); the stopped attempt itself must not be
        // reported as connected.
        EXPECT_EQ(owner.count("connected :0"), afterADrop ? 1u : 0u);
    }
}

// After a first connection the web socket reports nothing when it is closed
// again once its link has gone; the connection reports the disconnect itself,
// so a stop that waits for it ends.
TEST_F(BackendConnectionTest, AWebSocketClosedAgainAfterItsLinkWentStillReportsTheDisconnect) {
    class Reasons final : public IConnectionDelegate {
    public:
        void onConnectionConnected(std::string, unsigned short, std::string, std::string) override {
            events.push_back("connected");
        }
        void onConnectionDisconnected(const DisconnectReason& reason) override {
            // Recorded as numbers: the expected list below has 2 for ProxyCredentialsRequested and
            // 0 for Requested.
            events.push_back("disconnected " + std::to_string(static_cast<int>(reason)));
        }
        void onConnectionMessageReceived(const std::vector<std::uint8_t>&) override {}
        void onConnectionRequestProxyCredentials(const std::string&) override {}
        std::vector<std::string> events;
    } delegate;
    // Made after the delegate it points to, and so destroyed first.
    WebSocketConnection connection(nullptr, *scheduler, *platform, ILogger::create("WebSocketConnection"));
    connection.setDelegate(&delegate);
    connection.connect(url());
    ASSERT_TRUE(runUntil([&] { return delegate.events.size() == 1; }));
    // Set before the drop, so the lost link is reported with this reason.
    connection.setDisconnectReason(Reason::ProxyCredentialsRequested);
    peer.drop();
    ASSERT_TRUE(runUntil([&] { return delegate.events.size() == 2; }));

    connection.setDisconnectReason(Reason::Requested);
    // No link is left to close here, yet a third event must come, with the reason set just before.
    connection.disconnect();
    ASSERT_TRUE(runUntil([&] { return delegate.events.size() == 3; }));
    EXPECT_THAT(delegate.events, ElementsAre("connected", "disconnected 2", "disconnected 0"));
}

}  // namespace
}  // namespace common
