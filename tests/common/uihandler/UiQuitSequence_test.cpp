// The user interfaces' end on virtual time: the first quit runs the work
// already queued, then releases once, stops logging and quits the scheduler.
#include "common/uihandler/UiQuitSequence.h"

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "support/LogCount.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace common::uihandler {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Members are built in the order of their declaration, and the sequence comes last because it
// takes the scheduler, the queue, the logger and a callback that writes to the journal. It is also
// destroyed first, while all of these still exist.
class UiQuitSequenceTest : public ::testing::Test {
protected:
    // Stops the capture before counting, so messages logged after the first call are not seen.
    // Call it once the test has done everything that may log.
    std::size_t logged(const std::string& message) {
        log.stop();
        return testsupport::countLogged(log.sink(), ILogger::Level::Info, message);
    }

    testsupport::LogCapture log{ILogger::Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<ITaskQueue> queue;
    std::unique_ptr<ILogger> logger;
    std::vector<std::string> journal;
    // Queue and logger are still null here. The sequence works on the fixture's own pointers, so a
    // test can fill them later and can see the logger reset by the quit.
    UiQuitSequence end{*scheduler, queue, logger, [this] { journal.push_back("release"); }};
};

TEST_F(UiQuitSequenceTest, TheFirstQuitRunsTheQueuedWorkThenReleasesOnceAndQuitsTheScheduler) {
    queue = scheduler->getTaskQueue("App");
    logger = ILogger::create("Ui");
    // Another live queue: the end of the last one would quit the scheduler
    // by itself.
    const auto other = scheduler->getTaskQueue("Other");
    queue->push([this](bool&, ITaskQueue::TaskId) { journal.push_back("queued"); });
    // The test does not advance the clock before it checks the journal, so the quit itself has to
    // get this delayed work done, ahead of the release.
    queue->push([this](bool&, ITaskQueue::TaskId) { journal.push_back("queued with a delay"); }, 5000);
    end.quit();
    EXPECT_THAT(journal, ElementsAre("queued", "queued with a delay", "release"));
    EXPECT_TRUE(end.isDestroyed());
    EXPECT_EQ(logger, nullptr);
    EXPECT_EQ(scheduler->quitCount(), 1);

    // A second quit and a destroy must add nothing: one release, one scheduler quit and one pair
    // of messages. Advancing the clock gives work posted late a chance to show up.
    end.quit();
    end.destroy();
    scheduler->advance(100ms);
    EXPECT_THAT(journal, ElementsAre("queued", "queued with a delay", "release"));
    EXPECT_EQ(scheduler->quitCount(), 1);
    EXPECT_EQ(logged("quit requested..."), 1u);
    EXPECT_EQ(logged("ui over and out"), 1u);
}

// init() stopped before the queue and the logger existed.
TEST_F(UiQuitSequenceTest, AQuitBeforeTheQueueExistsEndsAtOnce) {
    // Queue and logger are both null here, and the release and the scheduler's quit must still
    // happen.
    end.quit();
    EXPECT_THAT(journal, ElementsAre("release"));
    EXPECT_TRUE(end.isDestroyed());
    EXPECT_EQ(scheduler->quitCount(), 1);
}

TEST(UiQuitSequenceIpc, AStoppedControllerReachesTheClientNoMore) {
    struct Client : interprocess::IIpcControllerClient {
        void onIpcClientMessageReceived(const helper::ApplicationType&, const std::string& payload) override {
            heard.push_back(payload);
        }
        std::vector<std::string> heard;
    } client;
    testsupport::RecordingIpcController controller;
    controller.subscribe(&client);
    controller.receive(helper::ApplicationType::Attended, "before");
    // Has to stop the controller and also cut off the client: the message "after" must not be
    // heard.
    stopIpc(&controller, client);
    controller.receive(helper::ApplicationType::Attended, "after");
    EXPECT_THAT(client.heard, ElementsAre("before"));
    EXPECT_EQ(controller.stops, 1);
    // A null controller is accepted, as when the end comes before one was made.
    stopIpc(nullptr, client);
}

}  // namespace
}  // namespace common::uihandler
