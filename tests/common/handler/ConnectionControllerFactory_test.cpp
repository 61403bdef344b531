// The skeleton's backend connection controller: built on its own queue over
// the role's connection, absent while there is no connection to drive.
#include "common/connection/IConnectionController.h"
#include "common/handler/ApplicationFactories.h"

#include "support/LogCount.h"
#include "support/RecordingConnection.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace common {
namespace {

using ::testing::ElementsAre;
using Level = ILogger::Level;

// The longer overload announces what it is about to create before it finds that there is no
// connection. The "Creating connection controller" line is therefore expected once although that
// call returns null. The short overload takes no application type, so it adds no second line.
TEST(ConnectionControllerFactory, DrivesTheGivenConnectionOnItsOwnQueue) {
    testsupport::LogCapture capture(Level::Trace);
    auto scheduler = testsupport::VirtualTimeScheduler::create();
    auto spare = scheduler->getTaskQueue("Spare");
    auto logger = ILogger::create("ApplicationHandler");

    // No web-socket connection in this build: no controller.
    EXPECT_EQ(application::createConnectionController(*logger, *scheduler, nullptr, nullptr,
                                                      helper::ApplicationType::Unattended),
              nullptr);
    EXPECT_EQ(application::createConnectionController(*scheduler, nullptr), nullptr);

    // The journal is shared because the connection itself moves into the controller; the test
    // keeps this end to read what was called on it.
    auto journal = std::make_shared<testsupport::RecordingConnection::Journal>();
    auto controller = application::createConnectionController(
        *scheduler, std::make_unique<testsupport::RecordingConnection>(journal));
    ASSERT_NE(controller, nullptr);
    controller->requestStart("wss://backend.example");
    // requestStart only queues work, so nothing has reached the connection yet. The two ticks that
    // follow are enough for both calls to arrive, in this order.
    EXPECT_THAT(*journal, ElementsAre());
    scheduler->advanceTicks(2);
    EXPECT_THAT(*journal, ElementsAre("connect(wss://backend.example)", "setDisconnectReason(1)"));
    // The controller has to go before the capture stops, or what its destruction logs would be
    // lost to the checks below.
    controller.reset();

    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Trace,
                                       "Creating connection controller for Unattended app."),
              1u);
    const auto records = capture.sink().records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& record) {
        return record._facility == "ConnectionController:Disconnected" &&
               record._message == "start, url: 'wss://backend.example'";
    }));
    // rfind with position 0 is a starts-with test: the text after the opening parenthesis is left
    // open.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& record) {
        return record._message.rfind("Finish called on messagequeue: ConnectionController (", 0) == 0;
    }));
}

}  // namespace
}  // namespace common
