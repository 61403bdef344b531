// The batch of steps on virtual time: one task for all that waits, steps
// added while it runs, an owner destroyed by its own step, a finished queue.
#include "common/scheduler/TaskBatch.h"

#include "support/VirtualTimeScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace common {
namespace {

class TaskBatchTest : public ::testing::Test {
protected:
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<ITaskQueue> queue = scheduler->getTaskQueue("Batch");
    std::vector<std::string> ran;
};

TEST_F(TaskBatchTest, EveryStepWaitingAndEveryOneAddedMeanwhileRunInOrderInOneTask) {
    TaskBatch batch(*queue, ITaskQueue::TaskPriority::Normal);
    for (int n = 1; n <= 3; ++n) {
        batch.add([&, n] {
            ran.push_back(std::to_string(n));
            if (n == 2) {
                batch.add([&] { ran.push_back("added by 2"); });
            }
        });
    }
    EXPECT_EQ(scheduler->getTasksSize(), 1u);
    scheduler->advanceTicks(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3", "added by 2"}));
    EXPECT_EQ(scheduler->getTasksSize(), 0u);

    // The next step queues a task again.
    batch.add([&] { ran.push_back("later"); });
    scheduler->advanceTicks(1);
    EXPECT_EQ(ran.back(), "later");
}

// A step that ends its owner (a client letting go of a link inside a
// notification) ends the batch: what still waited never runs, and nothing
// touches the batch after it (ASan would tell).
TEST_F(TaskBatchTest, StepThatDestroysTheBatchEndsIt) {
    auto batch = std::make_unique<TaskBatch>(*queue, ITaskQueue::TaskPriority::Normal);
    batch->add([&] {
        ran.push_back("first");
        batch.reset();
    });
    batch->add([&] { ran.push_back("second"); });
    scheduler->advanceTicks(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));

    // Gone before its task ran: the task finds nothing.
    auto dropped = std::make_unique<TaskBatch>(*queue, ITaskQueue::TaskPriority::Normal);
    dropped->add([&] { ran.push_back("never"); });
    dropped.reset();
    scheduler->advanceTicks(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
}

TEST_F(TaskBatchTest, StepsRunWhenTheQueueIsFinishedAndNeverAfter) {
    TaskBatch batch(*queue, ITaskQueue::TaskPriority::Normal);
    batch.add([&] { ran.push_back("waiting"); });
    queue->finish();
    EXPECT_EQ(ran, (std::vector<std::string>{"waiting"}));
    batch.add([&] { ran.push_back("late"); });
    scheduler->advanceTicks(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"waiting"}));
    EXPECT_EQ(batch.size(), 0u);
}

}  // namespace
}  // namespace common
