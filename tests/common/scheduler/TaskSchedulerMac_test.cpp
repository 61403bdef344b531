// The scheduler on the real main run loop and its 10 ms timer.
#include "common/scheduler/TaskScheduler.h"

#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TaskId = ITaskQueue::TaskId;

std::shared_ptr<TaskScheduler> makeScheduler() {
    return TaskScheduler::create(10, ILogger::create("TaskScheduler"));
}

TEST(TaskSchedulerMac, TimedTasksRunNearTheirDelayOnTheMainThread) {
    testsupport::LogCapture capture;
    auto scheduler = makeScheduler();
    auto queue = scheduler->getTaskQueue("Timed");
    const auto mainThread = std::this_thread::get_id();
    const auto start = Clock::now();

    struct Run {
        std::string label;
        Clock::duration at;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::condition_variable firstRan;
    std::vector<Run> runs;
    auto record = [&](const std::string& label) {
        return [&, label](bool&, TaskId) {
            std::lock_guard<std::mutex> lock(mutex);
            runs.push_back({label, Clock::now() - start, std::this_thread::get_id()});
            firstRan.notify_all();
        };
    };
    // The late task is far enough out that a worker slowed by a loaded
    // machine still pushes before it falls due.
    queue->push(record("100"), 600);
    queue->push(record("30"), 30);
    queue->push([&](bool&, TaskId) { scheduler->quit(); }, 700);
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        firstRan.wait(lock, [&] { return !runs.empty(); });  // the loop is running by now
        lock.unlock();
        queue->push(record("worker"), 0);
    });

    EXPECT_EQ(scheduler->run({}), 0);
    worker.join();

    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].label, "30");
    EXPECT_EQ(runs[1].label, "worker");
    EXPECT_EQ(runs[2].label, "100");
    EXPECT_GE(runs[0].at, 29ms);
    EXPECT_GE(runs[2].at, 599ms);
    for (const auto& run : runs) {
        EXPECT_EQ(run.thread, mainThread) << run.label;
    }
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(TaskSchedulerMac, QuitFromAnotherThreadEndsTheRunPromptly) {
    testsupport::LogCapture capture;
    auto scheduler = makeScheduler();
    auto queue = scheduler->getTaskQueue("Quit");
    std::atomic<bool> started{false};
    int nestedRun = -1;
    queue->push([&](bool&, TaskId) {
        nestedRun = scheduler->run({});
        started = true;
    });
    std::thread quitter([&] {
        while (!started) {
            std::this_thread::sleep_for(1ms);
        }
        scheduler->quit();
    });
    const auto start = Clock::now();
    EXPECT_EQ(scheduler->run({}), 0);
    quitter.join();
    EXPECT_EQ(nestedRun, 1);
    EXPECT_LT(Clock::now() - start, 10s);

    // The timer is cancelled for good: a task pushed now does not run through
    // it, however long the loop runs.
    bool ranLater = false;
    queue->push([&](bool&, TaskId) { ranLater = true; });
    auto other = makeScheduler();
    auto otherQueue = other->getTaskQueue("Other");
    otherQueue->push([&](bool&, TaskId) { other->quit(); }, 100);
    EXPECT_EQ(other->run({}), 0);
    EXPECT_FALSE(ranLater);
}

TEST(TaskSchedulerMac, FinishingTheLastQueueInATaskEndsTheRun) {
    testsupport::LogCapture capture;
    auto scheduler = makeScheduler();
    auto queue = scheduler->getTaskQueue("Last");
    queue->push([&](bool&, TaskId) { queue->finish(); }, 20);
    EXPECT_EQ(scheduler->run({}), 0);
}

TEST(TaskSchedulerMac, DestroyingARunningSchedulerStopsTheLoop) {
    testsupport::LogCapture capture;
    auto scheduler = makeScheduler();
    auto queue = scheduler->getTaskQueue("Gone");
    TaskScheduler* const running = scheduler.get();
    queue->push([&](bool&, TaskId) { scheduler.reset(); }, 20);
    // run() returns although the scheduler it was called on is gone by then.
    EXPECT_EQ(running->run({}), 0);
    EXPECT_EQ(queue->push([](bool&, TaskId) {}), ITaskQueue::kRefusedTaskId);
}

TEST(TaskSchedulerMac, NoTickOrStopBlockReachesAGoneScheduler) {
    testsupport::LogCapture capture;
    {
        // Destroyed outside the loop, with its timer armed, a task pending and
        // a stop block still queued.
        auto gone = makeScheduler();
        auto goneQueue = gone->getTaskQueue("Gone");
        goneQueue->push([](bool&, TaskId) { ADD_FAILURE() << "a gone scheduler ran a task"; }, 0);
        gone->quit();
        gone.reset();
        EXPECT_FALSE(goneQueue->hasTask());
    }
    {
        auto gone = makeScheduler();
    }
    auto scheduler = makeScheduler();
    auto queue = scheduler->getTaskQueue("Alive");
    bool ran = false;
    queue->push(
        [&](bool&, TaskId) {
            ran = true;
            scheduler->quit();
        },
        100);
    // The gone schedulers' stop block finds their loop not running and leaves
    // this run alone.
    EXPECT_EQ(scheduler->run({}), 0);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace common
