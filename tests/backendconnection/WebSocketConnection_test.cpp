// The backend connection over a scripted web socket whose events the test
// plays: reasons, messages, the send completions, the logged errors and the
// disconnect of a socket that is closed already. Against the real adapter and
// a peer: tests/common/handler/BackendConnection_test.cpp.
#include "backendconnection/WebSocketConnection.h"

#include "qtplatform/IQtNetworkPlugin.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace common {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reason = IConnectionDelegate::DisconnectReason;

// Keeps the handlers it is given, so the test can play the web socket's
// events, and writes the calls into a list.
class ScriptedWebSocket final : public IWebSocket {
public:
    // Only notes the call. No connected event follows by itself: the test has to play it through
    // the stored handler.
    void open(const std::string& url) override { calls.push_back("open " + url); }
    void close() override { calls.push_back("close"); }
    void setRawHeader(const std::string& name, const std::string& value) override {
        calls.push_back("header " + name + ": " + value);
    }
    void setProxyCredentials(const std::wstring&, const std::wstring&) override { calls.push_back("credentials"); }
    // The size alone is recorded, so tests tell messages apart by giving them different lengths.
    void sendBinaryMessage(const std::vector<std::uint8_t>& message) override {
        calls.push_back("send " + std::to_string(message.size()));
    }
    void sendTextMessage(const std::string&) override { calls.push_back("send text"); }
    void ping(const std::vector<std::uint8_t>&) override {}
    void ignoreSslErrors(const std::vector<SslError::ErrorCode>&) override {}
    void resetEventHandlers() override {}
    void setBinaryMessageReceivedHandler(BinaryMessageReceivedHandler handler) override {
        binaryReceived = std::move(handler);
    }
    void setBinaryMessageSentHandler(MessageSentHandler handler) override { binarySent = std::move(handler); }
    void setTextMessageReceivedHandler(TextMessageReceivedHandler handler) override {
        textReceived = std::move(handler);
    }
    // Handlers the connection sets here and in the other empty setters are dropped, so the tests
    // cannot play those events.
    void setTextMessageSentHandler(MessageSentHandler) override {}
    void setConnectedHandler(ConnectedHandler handler) override { connected = std::move(handler); }
    void setDisconnectedHandler(DisconnectedHandler handler) override { disconnected = std::move(handler); }
    void setErrorHandler(ErrorHandler handler) override { error = std::move(handler); }
    void setSslErrorHandler(SslErrorHandler) override {}
    void setPongHandler(PongHandler) override {}
    void setProxyAuthenticationRequiredHandler(ProxyAuthenticationRequiredHandler handler) override {
        proxyAuthenticationRequired = std::move(handler);
    }

    std::vector<std::string> calls;
    BinaryMessageReceivedHandler binaryReceived;
    MessageSentHandler binarySent;
    TextMessageReceivedHandler textReceived;
    ConnectedHandler connected;
    DisconnectedHandler disconnected;
    ErrorHandler error;
    ProxyAuthenticationRequiredHandler proxyAuthenticationRequired;
};

// Makes the one scripted web socket and nothing else.
class ScriptedPlatform final : public IQtNetworkPlugin {
public:
    // A null query with a deleter that does nothing: no HTTP query is made through this platform.
    AdapterObjectPtr<IHttpQuery> createQuery() const override { return {nullptr, [](IHttpQuery*) {}}; }
    AdapterObjectPtr<IWebSocket> createWebSocket() const override {
        socket = new ScriptedWebSocket;
        // Ownership goes to the caller with the deleter; socket keeps only a plain pointer, usable
        // as long as the connection holds the web socket.
        return {socket, [](IWebSocket* made) { delete made; }};
    }
    void setProxyCredentialsAcceptedHandler(ProxyCredentialsAcceptedHandler) override {}
    void setProxyCredentialsRequestedHandler(ProxyCredentialsRequestedHandler) override {}

    // Mutable because createWebSocket is const and still has to remember what it made. A second
    // call would replace the pointer.
    mutable ScriptedWebSocket* socket = nullptr;
};

class RecordingDelegate final : public IConnectionDelegate {
public:
    void onConnectionConnected(std::string host, unsigned short port, std::string user,
                               std::string password) override {
        events.push_back("connected " + host + ":" + std::to_string(port) + " " + user + " " + password);
    }
    void onConnectionDisconnected(const DisconnectReason& reason) override {
        // The reason is written as its number: in these tests 0 is Requested and 2 is
        // ProxyCredentialsRequested, while 1 appears when no reason has been set.
        events.push_back("disconnected " + std::to_string(static_cast<int>(reason)));
    }
    // Bytes are written in decimal, so zero and other unprintable values stay visible: {0x00,
    // 0xff} becomes "message 0 255".
    void onConnectionMessageReceived(const std::vector<std::uint8_t>& message) override {
        std::string text = "message";
        for (const std::uint8_t byte : message) {
            text += " " + std::to_string(byte);
        }
        events.push_back(text);
    }
    void onConnectionRequestProxyCredentials(const std::string& proxy) override {
        events.push_back("proxy " + proxy);
    }

    std::vector<std::string> events;
};

class WebSocketConnectionTest : public ::testing::Test {
protected:
    // The delegate is declared after the connection, so it is handed over here in the body, when
    // both are built.
    WebSocketConnectionTest() { connection.setDelegate(&delegate); }

    // Requires that the connection has already asked the platform for its web socket. That holds
    // before any connect: the test of the errors plays them without one.
    ScriptedWebSocket& socket() { return *platform.socket; }

    testsupport::LogCapture capture{ILogger::Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    ScriptedPlatform platform;
    // Takes the scheduler and the platform by reference, so both are declared above it. Work the
    // connection defers runs only when a test advances the virtual time.
    WebSocketConnection connection{nullptr, *scheduler, platform, ILogger::create("WebSocketConnection")};
    RecordingDelegate delegate;
};

TEST_F(WebSocketConnectionTest, EventsReachTheDelegateAsTheControllerExpectsThem) {
    connection.connect("https://backend.example/session");
    socket().connected("proxy.example", 3128, "alice", "pw");
    // Text reaches the delegate through the same call as binary data, as the bytes of the string:
    // "abc" arrives as 97 98 99.
    socket().textReceived("abc");
    socket().binaryReceived({0x00, 0xff});
    socket().proxyAuthenticationRequired("proxy.example", 3128);
    // No reason has been set yet, so the delegate hears the default one, number 1.
    socket().disconnected();
    // Set before connect and still in force for both disconnects that follow: neither connecting
    // nor reporting once resets the reason.
    connection.setDisconnectReason(Reason::Requested);
    connection.connect("https://backend.example/session");
    socket().disconnected();
    socket().disconnected();

    EXPECT_THAT(socket().calls, ElementsAre("open https://backend.example/session",
                                            "open https://backend.example/session"));
    EXPECT_THAT(delegate.events,
                ElementsAre("connected proxy.example:3128 alice pw", "message 97 98 99", "message 0 255",
                            "proxy proxy.example:3128", "disconnected 1", "disconnected 0", "disconnected 0"));

    // Without a delegate nothing is told.
    connection.setDelegate(nullptr);
    socket().connected("", 0, "", "");
    socket().textReceived("abc");
    socket().disconnected();
    // The seven events from above and no more: the three played without a delegate were swallowed.
    EXPECT_EQ(delegate.events.size(), 7u);
}

TEST_F(WebSocketConnectionTest, EachSendIsCompletedOnceWithItsOwnOutcomeInSendingOrder) {
    std::vector<std::string> completions;
    connection.send({1, 2, 3}, [&](bool whole) { completions.push_back(std::string("first ") + (whole ? "1" : "0")); });
    connection.send({4}, [&](bool whole) { completions.push_back(std::string("second ") + (whole ? "1" : "0")); });
    // A message without a completion still takes its place in the queue. Otherwise the third
    // outcome would be given to a later message.
    connection.send({5, 6}, nullptr);
    EXPECT_THAT(socket().calls, ElementsAre("send 3", "send 1", "send 2"));
    // Sending completes nothing by itself; a completion waits until the web socket reports the
    // outcome.
    EXPECT_THAT(completions, IsEmpty());

    // The outcomes carry no hint of their message, so they are matched by order: the first belongs
    // to the message of 3 bytes, the second to that of 1 byte, the third to the one without a
    // completion.
    socket().binarySent(true);
    socket().binarySent(false);
    socket().binarySent(true);
    // An outcome with no message waiting for it completes nothing.
    socket().binarySent(true);
    EXPECT_THAT(completions, ElementsAre("first 1", "second 0"));
}

TEST_F(WebSocketConnectionTest, OnlyFatalErrorsAreLoggedAndNoneIsTold) {
    // Numbers of web socket errors and the name expected in the log. A null name covers both
    // errors that are known but not fatal and numbers such as -2, which are passed over silently,
    // unlike -1.
    const struct {
        IWebSocket::Error error;
        const char* logged;  // nullptr: nothing
    } cases[] = {
        {-1, "Unknown Error"},     {0, nullptr},  {1, nullptr},
        {3, "SocketAccessError"},  {7, nullptr},  {11, nullptr},
        {12, nullptr},             {13, "SslHandshakeFailedError"},
        {17, nullptr},             {18, "ProxyProtocolError"},
        {22, "TemporaryError"},    {23, nullptr}, {-2, nullptr},
    };
    for (const auto& c : cases) {
        socket().error(c.error);
    }
    // Without a delegate not even a fatal error is logged.
    connection.setDelegate(nullptr);
    // Error 13 was logged in the loop above, so a second entry for it would make the two lists
    // differ at the end.
    socket().error(13);

    capture.stop();
    std::vector<std::string> expected;
    // The expected lines follow the order of the table, so the comparison at the end checks the
    // order of the log as well.
    for (const auto& c : cases) {
        if (c.logged != nullptr) {
            expected.push_back(std::string("Fatal connection error occured: ") + c.logged);
        }
    }
    std::vector<std::string> logged;
    for (const auto& record : capture.sink().records()) {
        // The capture takes in everything logged at Trace and above, so records of other
        // facilities are left out. The connection's own are all checked, and each must have the
        // level Error.
        if (record._facility == "WebSocketConnection") {
            EXPECT_EQ(record._level, ILogger::Level::Error);
            logged.push_back(record._message);
        }
    }
    EXPECT_EQ(logged, expected);
    EXPECT_THAT(delegate.events, IsEmpty());
}

// The controller waits for the disconnect that follows its disconnect(); a
// web socket that is closed already (the attempt ended, for instance waiting
// for proxy credentials) would report none.
TEST_F(WebSocketConnectionTest, ADisconnectWithNothingOpenIsReportedAllTheSame) {
    connection.connect("wss://backend.example");
    connection.setDisconnectReason(Reason::ProxyCredentialsRequested);
    // Ends the attempt from the side of the web socket, so there is nothing left to close when
    // disconnect() is called below.
    socket().disconnected();
    connection.setDisconnectReason(Reason::Requested);
    connection.disconnect();
    // Still one event: the second report is not made from within disconnect() but left to the
    // scheduler, so the caller is not called back in the middle of its own call.
    EXPECT_THAT(delegate.events, ElementsAre("disconnected 2"));
    scheduler->advanceTicks(1);
    // The deferred report carries the reason set last, Requested, and not the one the earlier
    // disconnect was reported with.
    EXPECT_THAT(delegate.events, ElementsAre("disconnected 2", "disconnected 0"));
    // Closing a socket that is closed already is left alone.
    EXPECT_THAT(socket().calls, ElementsAre("open wss://backend.example"));

    // While an attempt is under way the web socket closes it and reports.
    connection.connect("wss://backend.example");
    connection.disconnect();
    // Gives a deferred report the chance to run; none may be pending, or the delegate would hear
    // of one disconnect twice once the web socket reports too.
    scheduler->advanceTicks(1);
    EXPECT_THAT(socket().calls, ElementsAre("open wss://backend.example", "open wss://backend.example", "close"));
    // The count stays at two because the scripted web socket only notes the close. The report
    // would come with its disconnected event, which this test does not play.
    EXPECT_EQ(delegate.events.size(), 2u);
}

}  // namespace
}  // namespace common
