// The scheduler's rules on virtual time: every tick and every sleep is exact,
// so due windows and orders are checked without real time.
#include "common/scheduler/TaskScheduler.h"

#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace common {
namespace {

using namespace std::chrono_literals;
using Level = ILogger::Level;
using Priority = ITaskQueue::TaskPriority;
using TaskId = ITaskQueue::TaskId;

// Members are destroyed in reverse order: the queue first, then the scheduler, then the list and
// the log capture. Destroying a queue runs what is still pending, so a task left on this queue at
// the end of a test may use the fixture but not the test's local variables.
class TaskSchedulerTest : public ::testing::Test {
protected:
    ITaskQueue::Task record(const std::string& label) {
        return [this, label](bool&, TaskId) { ran.push_back(label); };
    }
    testsupport::ManualClock& clock() { return scheduler->manualClock(); }
    // Stops the capture before counting, so call it only when the actions under test are over.
    // Further calls are fine; several tests count two messages.
    std::size_t logged(Level level, const std::string& message) {
        capture.stop();
        return testsupport::countLogged(capture.sink(), level, message);
    }

    testsupport::LogCapture capture;
    std::vector<std::string> ran;
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<ITaskQueue> queue = scheduler->getTaskQueue("Test");
};

TEST_F(TaskSchedulerTest, DueTaskRunsAtTheNextTickWithItsIdAndAClearFlag) {
    // Both variables start with values the task must overwrite: true shows that the flag arrives
    // cleared, and 12345 that the id was really passed.
    bool flag = true;
    TaskId seen = 12345;
    const TaskId id = queue->push([&](bool& reschedule, TaskId taskId) {
        flag = reschedule;
        seen = taskId;
    });
    ASSERT_NE(id, ITaskQueue::kRefusedTaskId);
    EXPECT_EQ(scheduler->getTasksSize(), 1u);
    EXPECT_TRUE(queue->hasTask());

    scheduler->advanceTicks(1);
    EXPECT_FALSE(flag);
    EXPECT_EQ(seen, id);
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
    EXPECT_FALSE(queue->hasTask());
    // Ids are handed out consecutively.
    EXPECT_EQ(queue->push(record("next")), id + 1);
}

TEST_F(TaskSchedulerTest, RunsWhatFallsDueWithinOneMillisecond) {
    const struct {
        std::int64_t delayMs;
        std::chrono::microseconds elapsed;
        bool runs;
    } cases[] = {
        {0, 0us, true},      // due now
        {1, 500us, true},    // 0.5 ms ahead
        {1, 0us, false},     // 1 ms ahead
        {2, 999us, false},   // 1.001 ms ahead
        {1, 1000us, true},   // due now
        {5, 20000us, true},  // overdue
    };
    // Each case gets its own queue, while the fixture's queue stays live so that finishing the
    // case's queue does not end the scheduler.
    for (const auto& c : cases) {
        auto caseQueue = scheduler->getTaskQueue("Case");
        bool didRun = false;
        caseQueue->push([&](bool&, TaskId) { didRun = true; }, c.delayMs);
        clock().advance(c.elapsed);
        // tick() itself does not move the clock, so only the elapsed time of the case counts.
        scheduler->tick();
        EXPECT_EQ(didRun, c.runs) << "delay " << c.delayMs << " ms after " << c.elapsed.count() << " us";
        // Drops a task that was not due; otherwise it could take the single run of a later case's
        // tick.
        caseQueue->finish([](bool&, TaskId) {}, true);
    }
}

TEST_F(TaskSchedulerTest, OneTaskPerTickInListOrderNotDueOrder) {
    queue->push(record("A"));
    queue->push(record("B"));
    scheduler->advanceTicks(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"A"}));
    scheduler->advanceTicks(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));

    // A task that is not due does not hold back one behind it.
    queue->push(record("later"), 1000);
    queue->push(record("now"));
    scheduler->advanceTicks(1);
    EXPECT_EQ(ran.back(), "now");

    // Both due at one tick: the one earlier in the list first, although it
    // fell due later.
    queue->push(record("X"), 5);
    queue->push(record("Y"));
    // X fell due after 5 ms and Y at once, so after 20 ms both are overdue and only their list
    // position decides.
    clock().advance(20ms);
    scheduler->tick();
    EXPECT_EQ(ran.back(), "X");
    scheduler->tick();
    EXPECT_EQ(ran.back(), "Y");
}

// A high priority task is placed ahead of normal ones already waiting, while equals keep their
// push order. Being first in the list does not let it run early or block those behind it.
TEST_F(TaskSchedulerTest, HigherPriorityGoesFirstOnlyWhenDue) {
    queue->push(record("n1"));
    queue->push(record("n2"));
    queue->push(record("high"), Priority::High);
    scheduler->advanceTicks(3);
    EXPECT_EQ(ran, (std::vector<std::string>{"high", "n1", "n2"}));

    ran.clear();
    queue->push(record("high-later"), 1000, Priority::High);
    queue->push(record("n3"));
    scheduler->advanceTicks(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"n3"}));
}

// The delay counts from the end of the run, not its start: 5 ms of running plus 30 ms of delay
// puts the starts 35 ms apart. The flag is set in runs one and two and left false in the third,
// which ends the repetition well within the 200 ms.
TEST_F(TaskSchedulerTest, RescheduledTaskRunsItsDelayAfterItsRunEndedWithTheSameId) {
    std::vector<TaskId> ids;
    std::vector<ISteadyClock::TimePoint> starts;
    const TaskId id = queue->push(
        [&](bool& reschedule, TaskId taskId) {
            ids.push_back(taskId);
            starts.push_back(clock().now());
            clock().advance(5ms);  // the run itself takes 5 ms
            reschedule = ids.size() < 3;
        },
        30);
    scheduler->advance(200ms);
    ASSERT_EQ(ids, (std::vector<TaskId>{id, id, id}));
    EXPECT_EQ(starts[1] - starts[0], 35ms);
    EXPECT_EQ(starts[2] - starts[1], 35ms);
    EXPECT_FALSE(queue->hasTask());
}

TEST_F(TaskSchedulerTest, RescheduledTaskGoesBehindItsEquals) {
    int repeats = 0;
    queue->push([&](bool& reschedule, TaskId) {
        ran.push_back("R");
        // True for the first three runs and false for the fourth, which is the last of the five
        // ticks below.
        reschedule = ++repeats < 4;
    });
    queue->push(record("S"));
    scheduler->advanceTicks(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"R", "S"}));

    // Alone in the list, a repeating task with no delay runs on every tick,
    // once.
    scheduler->advanceTicks(3);
    EXPECT_EQ(ran, (std::vector<std::string>{"R", "S", "R", "R", "R"}));
}

// A queue name limits the choice to that queue, and an empty name admits all of them. Without
// force the first due task is taken, here the one behind "theirs-later"; with force the first in
// the list runs, due or not.
TEST_F(TaskSchedulerTest, RunNextTaskPicksAQueueAndForceIgnoresDueTimes) {
    auto other = scheduler->getTaskQueue("Other");
    queue->push(record("mine"));
    other->push(record("theirs-later"), 1000);
    other->push(record("theirs"));

    scheduler->runNextTask(other->getName(), false);
    EXPECT_EQ(ran, (std::vector<std::string>{"theirs"}));
    scheduler->runNextTask(other->getName(), true);
    EXPECT_EQ(ran, (std::vector<std::string>{"theirs", "theirs-later"}));
    scheduler->runNextTask(other->getName(), true);  // nothing left there
    EXPECT_EQ(ran.size(), 2u);
    scheduler->runNextTask("", false);
    EXPECT_EQ(ran.back(), "mine");
}

TEST_F(TaskSchedulerTest, FlushAndRunTasksUntilRunDueTasksOneTickApart) {
    auto other = scheduler->getTaskQueue("Other");
    queue->push(record("a"));
    other->push(record("other"));
    queue->push(record("b"));
    queue->push(record("c"), 1000);

    int steps = 0;
    const auto start = clock().now();
    // The condition is asked before each step and allows three. They run "a", then "b", then
    // nothing, as "c" is not due, but each sleeps a 10 ms tick, which makes 30 ms. The other
    // queue's task is passed over.
    queue->flush([&] { return ++steps <= 3; }, false);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(clock().now() - start, 30ms);

    // Despite the name it continues while the condition holds, and it serves every queue: the
    // third entry comes from the other one.
    scheduler->runTasksUntil([&] { return ran.size() < 3; });
    EXPECT_EQ(ran.back(), "other");
    // An empty condition is called like any other, so std::function throws.
    EXPECT_THROW(queue->flush(nullptr, false), std::bad_function_call);
}

// Pending tasks run in list order whatever their delay, so "a" at 1000 ms precedes "b" at 500 ms.
// The queue already refuses pushes while they run, and a request to reschedule is ignored with a
// warning. The live second queue keeps the scheduler from quitting.
TEST_F(TaskSchedulerTest, FinishRunsPendingTasksAtOnceThenTheFinalOneAndRefusesMore) {
    auto other = scheduler->getTaskQueue("Other");
    other->push(record("other"));
    TaskId pushedMeanwhile = 0;
    queue->push(
        [&](bool&, TaskId) {
            ran.push_back("a");
            pushedMeanwhile = queue->push(record("refused"));
        },
        1000);
    queue->push(record("b"), 500);
    queue->push(
        [&](bool& reschedule, TaskId) {
            ran.push_back("c");
            reschedule = true;
        },
        2000);
    const std::string name = queue->getName();
    const auto start = clock().now();

    queue->finish(record("final"), false);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "final"}));
    // Four tasks at 10 ms each.
    EXPECT_EQ(clock().now() - start, 40ms);  // a tick of sleep after each
    EXPECT_EQ(pushedMeanwhile, ITaskQueue::kRefusedTaskId);
    EXPECT_EQ(queue->push(record("after")), ITaskQueue::kRefusedTaskId);
    EXPECT_EQ(scheduler->getTasksSize(), 1u);  // the other queue's task waited
    EXPECT_EQ(scheduler->quitCount(), 0);

    EXPECT_EQ(logged(Level::Info, "Finish called on messagequeue: " + name), 1u);
    EXPECT_EQ(logged(Level::Warning, "Taskqueue is in releasing state, task wont be rescheduled: '" + name + "'"), 1u);
}

TEST_F(TaskSchedulerTest, FinishWithDropPendingRunsOnlyTheFinalTask) {
    queue->push(record("a"), 1000);
    queue->push(record("b"));
    const std::string name = queue->getName();
    queue->finish(record("final"), true);
    EXPECT_EQ(ran, (std::vector<std::string>{"final"}));
    EXPECT_EQ(logged(Level::Info, "Drop all tasks on messagequeue: " + name), 1u);
}

TEST_F(TaskSchedulerTest, EndingTheLastLiveQueueEndsTheRun) {
    // A quit cancels the timer for good, so each case has a scheduler of its own.
    for (const bool destroy : {false, true}) {
        auto own = testsupport::VirtualTimeScheduler::create();
        auto last = own->getTaskQueue("Last");
        int nestedRun = -1;
        last->push(
            [&](bool&, TaskId) {
                // A run inside a run is turned away with 1, while the outer one ends with 0.
                nestedRun = own->run({});
                if (destroy) {
                    last.reset();
                } else {
                    last->finish();
                }
            },
            50);
        EXPECT_EQ(own->run({}), 0) << destroy;
        // The run ended through the quit, not because virtual time ran out.
        EXPECT_FALSE(own->timedOut()) << destroy;
        EXPECT_EQ(nestedRun, 1) << destroy;
        EXPECT_EQ(own->quitCount(), 1) << destroy;
    }
}

// Dropping the handle finishes the queue without dropping tasks, so even the one due in 1000 ms
// runs at once. The second queue is there so that this is not the last one, which would quit.
TEST_F(TaskSchedulerTest, DestroyingAHandleRunsItsPendingTasks) {
    auto keep = scheduler->getTaskQueue("Keep");
    queue->push(record("a"), 1000);
    queue->push(record("b"));
    const std::string name = queue->getName();
    queue.reset();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(scheduler->quitCount(), 0);
    EXPECT_EQ(logged(Level::Trace, "destroy task queue: '" + name + "'"), 1u);
}

TEST_F(TaskSchedulerTest, ATaskMayDestroyTheHandleThatIsFlushingOrFinishingItsQueue) {
    auto keep = scheduler->getTaskQueue("Keep");
    keep->push(record("other queue"));  // compared by name on every step
    for (const bool finishing : {false, true}) {
        // The previous round left the handle empty, so every round needs a new queue.
        queue = scheduler->getTaskQueue("Test");
        ran.clear();
        queue->push([&](bool&, TaskId) {
            ran.push_back("drop handle");
            queue.reset();
        });
        queue->push(record("pending"));
        if (finishing) {
            queue->finish(record("final"), false);
        } else {
            int asked = 0;
            // Allows a second step, which comes after the first has destroyed the handle, so the
            // flush must cope without it.
            queue->flush([&] { return ++asked <= 2; }, false);
        }
        // Destroying the handle ran the rest of the queue (the final task of a
        // finish was in it already); only the other queue's task is left.
        std::vector<std::string> expected{"drop handle", "pending"};
        if (finishing) {
            expected.push_back("final");
        }
        EXPECT_EQ(ran, expected) << finishing;
        EXPECT_EQ(scheduler->getTasksSize(), 1u) << finishing;
    }
}

TEST_F(TaskSchedulerTest, SecondFinishRunsNothingAndQuitsAgain) {
    const std::string name = queue->getName();
    queue->finish(record("final"), false);
    EXPECT_EQ(scheduler->quitCount(), 1);
    // Destruction finishes the queue again. Nothing is left to run, but no live queue remains
    // either, so the scheduler is told to quit a second time.
    queue.reset();
    EXPECT_EQ(ran, (std::vector<std::string>{"final"}));
    EXPECT_EQ(scheduler->quitCount(), 2);
    EXPECT_EQ(logged(Level::Info, "Finish called on messagequeue: " + name), 2u);
}

// The queue is already gone when the task returns, so its request finds no target. The warning
// differs from the one for a queue that is still running its last tasks.
TEST_F(TaskSchedulerTest, RescheduleOfAQueueFinishedMeanwhileIsDropped) {
    auto keep = scheduler->getTaskQueue("Keep");
    const std::string name = queue->getName();
    queue->push([&](bool& reschedule, TaskId) {
        queue->finish();
        reschedule = true;
    });
    scheduler->advanceTicks(1);
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
    EXPECT_EQ(logged(Level::Warning, "Task won't be re-scheduled, target queue not found: '" + name + "'"), 1u);
}

// A suffix of ten random-looking characters is added to the requested name. Tasks are matched to
// queues by full name, so without it two owners would share their tasks.
TEST_F(TaskSchedulerTest, QueuesAskedForByOneNameAreDistinct) {
    auto first = scheduler->getTaskQueue("ConnectionController");
    auto second = scheduler->getTaskQueue("ConnectionController");
    EXPECT_NE(first->getName(), second->getName());
    for (const auto* q : {first.get(), second.get()}) {
        EXPECT_THAT(q->getName(), ::testing::MatchesRegex("ConnectionController \\([0-9a-zA-Z]{10}\\)"));
    }
    first->push(record("first"));
    EXPECT_FALSE(second->hasTask());
    const std::string name = first->getName();
    EXPECT_EQ(logged(Level::Trace, "create task queue: '" + name + "'"), 1u);
}

TEST_F(TaskSchedulerTest, HandlesThatOutliveTheSchedulerDoNothing) {
    auto orphan = scheduler->getTaskQueue("Orphan");
    orphan->push(record("discarded"), 1000);
    queue.reset();
    // The pending task is discarded, not run, as the empty list at the end shows. From here the
    // handle refuses pushes, and its other calls return without effect.
    scheduler.reset();
    EXPECT_EQ(orphan->push(record("x"), 0), ITaskQueue::kRefusedTaskId);
    EXPECT_EQ(orphan->push(record("x"), Priority::High), ITaskQueue::kRefusedTaskId);
    EXPECT_FALSE(orphan->hasTask());
    orphan->flush([] { return true; }, true);  // returns at once
    orphan->finish();
    orphan.reset();
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace common
