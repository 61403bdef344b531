/*
 * Feeds envelope texts to an IpcMessageDispatcher and checks which handler runs, what dispatch
 * answers and what gets logged. Handlers are registered by message type first; dispatch then reads
 * the text and calls the handler of the message it holds. The log capture begins before the logger
 * is created and is stopped before its records are read. The last test dispatches nothing: it
 * compares the receivers' index lists with a table of numbers, which are places in the Message
 * variant.
 */
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/ipcmessages/Receivers.h"

#include "support/LogCount.h"

#include <gtest/gtest.h>

namespace {

using interprocess::IpcMessage;
using interprocess::IpcMessageDispatcher;
namespace ipc = interprocess::ipcmessages;
namespace receivers = interprocess::ipcmessages::receivers;
using Level = common::ILogger::Level;

TEST(Dispatcher, CallsTheHandlerOfTheHeldMessageAndIgnoresTheRest) {
    testsupport::LogCapture capture;
    const auto logger = common::ILogger::create("UiController");
    IpcMessageDispatcher<receivers::UiController> dispatcher(*logger);
    std::vector<std::string> handled;
    // The handlers keep a reference to handled and have run by the time dispatch returns, so the
    // test can read the list without waiting.
    dispatcher.on<ipc::ProxyPasswordRequest>(
        [&](const ipc::ProxyPasswordRequest& request) { handled.push_back("proxy " + request.from); });
    dispatcher.on<ipc::ChatMessage>(
        [&](const ipc::ChatMessage& chat) { handled.push_back("chat " + chat.message.value); });

    ipc::ChatMessage chat;
    chat.message = std::string("hi");
    // The chat goes first although its handler was registered second, so the list compared below
    // shows the order of dispatch, not of registration.
    EXPECT_TRUE(dispatcher.dispatch(IpcMessage::ToString(chat)));
    EXPECT_TRUE(dispatcher.dispatch(IpcMessage::ToString(ipc::ProxyPasswordRequest{"d", "sessionConnect"})));
    // Another receiver's message, and one of this receiver without a handler.
    EXPECT_FALSE(dispatcher.dispatch(IpcMessage::ToString(ipc::QuitRequest{true, false})));
    // OpenUrlRequest has index 6, which is in the row of UiController, while QuitRequest with 12
    // is not. Both get the same answer, false.
    EXPECT_FALSE(dispatcher.dispatch(IpcMessage::ToString(ipc::OpenUrlRequest{"Safari", "https://x"})));
    capture.stop();
    EXPECT_EQ(handled, (std::vector<std::string>{"chat hi", "proxy sessionConnect"}));
    // A readable message that nobody handles is passed over silently; the warning is kept for
    // texts that cannot be read.
    EXPECT_TRUE(capture.sink().records().empty());
}

TEST(Dispatcher, TextThatHoldsNoMessageNeverReachesAHandler) {
    testsupport::LogCapture capture;
    const auto logger = common::ILogger::create("UiController");
    IpcMessageDispatcher<receivers::UiController> dispatcher(*logger);
    int proxyRequests = 0;
    dispatcher.on<ipc::ProxyPasswordRequest>([&](const ipc::ProxyPasswordRequest&) { ++proxyRequests; });
    // Four ways to hold no message: not JSON at all, an object without "message", a name that is
    // not in the catalogue, and a text cut off in the middle.
    for (const char* junk : {"garbage", "{}", R"({"message":{"$":"MessageOfANewerPeer"}})", R"({"message":{"des)"}) {
        EXPECT_FALSE(dispatcher.dispatch(junk)) << junk;
    }
    capture.stop();
    EXPECT_EQ(proxyRequests, 0);
    // The warning gives the length and not the text: "garbage" has 7 bytes, and none of the other
    // three texts is that short except "{}", which has 2.
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                       "Ignoring an IPC message that cannot be read (7 bytes)"),
              1u);
    // One record for each of the four texts, so an unknown message name is reported just like
    // broken JSON.
    EXPECT_EQ(capture.sink().records().size(), 4u);
}

TEST(Dispatcher, EachReceiverHandlesItsRowOfTheTable) {
    using Indices = std::vector<std::size_t>;
    // Copies an index list into a vector, so that lists of different types fit in one table and a
    // mismatch prints its numbers.
    const auto row = [](const auto& indices) { return Indices(indices.begin(), indices.end()); };
    // The vectors are compared in order, so the numbers have to stand as the receiver lists them.
    // One message may belong to several receivers: 12, QuitRequest, is in four of these rows.
    const struct {
        const char* receiver;
        Indices handled;
        Indices expected;
    } cases[] = {
        {"ServiceApplication", row(receivers::ServiceApplication::indices), {3, 5, 8, 12, 15, 21, 23, 27, 29, 30, 34}},
        {"ServiceUiController", row(receivers::ServiceUiController::indices), {11, 16, 33, 35, 72, 73}},
        {"ServiceSessionController", row(receivers::ServiceSessionController::indices), {1, 31}},
        {"ServiceSessionInitializer", row(receivers::ServiceSessionInitializer::indices), {1}},
        {"ServiceRebootController", row(receivers::ServiceRebootController::indices), {10}},
        {"RemoteControlApplication", row(receivers::RemoteControlApplication::indices),
         {4, 7, 9, 18, 22, 24, 25, 26, 28, 35}},
        {"UiApplication", row(receivers::UiApplication::indices), {12, 19, 20, 27, 28}},
        {"UiController", row(receivers::UiController::indices), {0, 2, 6, 14, 31, 32, 46, 71}},
        {"UnattendedApplication", row(receivers::UnattendedApplication::indices), {10, 12, 33}},
        {"UnattendedSessionController", row(receivers::UnattendedSessionController::indices), {1, 36, 37}},
        {"UnattendedBackendEndpointCalls", row(receivers::UnattendedBackendEndpointCalls::indices), {1}},
        {"UnattendedUserInterfaceController", row(receivers::UnattendedUserInterfaceController::indices), {40, 41}},
        {"AgentController", row(receivers::AgentController::indices), {0, 12, 38, 39, 42, 43}},
    };
    for (const auto& c : cases) {
        // An expectation, so one wrong row does not hide the rows after it.
        EXPECT_EQ(c.handled, c.expected) << c.receiver;
    }
}

}  // namespace
