#include "macos/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace macos {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

DispatchTimerSettings every(std::chrono::nanoseconds interval) {
    return DispatchTimerSettings{interval, 100ms, true};
}

TEST(RunLoop, RunsBlocksFromAnyThreadInPostingOrderOnItsThread) {
    auto loop = IRunLoop::create();
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    // Posted before the loop runs: they wait for it.
    for (int i = 0; i < 3; ++i) {
        loop->post([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    std::thread poster([&] {
        for (int i = 3; i < 200; ++i) {
            loop->post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
        loop->post([&] { loop->stop(); });
    });
    loop->run();
    poster.join();

    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
    for (const auto& id : threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    EXPECT_FALSE(loop->isRunning());
}

TEST(RunLoop, StopEndsTheRunAfterTheCurrentBlockAndKeepsTheRest) {
    auto loop = IRunLoop::create();
    std::vector<int> ran;
    bool nestedRunReturned = false;
    loop->post([&] {
        EXPECT_TRUE(loop->isLoopThread());
        loop->run();  // already running: returns at once
        nestedRunReturned = true;
        ran.push_back(1);
        loop->stop();
        ran.push_back(2);  // the block itself finishes
    });
    loop->post([&] { ran.push_back(3); });
    loop->run();
    EXPECT_TRUE(nestedRunReturned);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(loop->isLoopThread());

    // The block left behind runs on the next run; a stop while not running is
    // forgotten.
    loop->stop();
    loop->post([&] { loop->stop(); });
    loop->run();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, StopFromAnotherThreadWakesAnIdleLoop) {
    auto loop = IRunLoop::create();
    std::atomic<bool> started{false};
    loop->post([&] { started = true; });
    std::thread stopper([&] {
        while (!started) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(20ms);  // let the loop go to sleep
        loop->stop();
    });
    const auto begin = Clock::now();
    loop->run();
    stopper.join();
    EXPECT_LT(Clock::now() - begin, 10s);
    EXPECT_FALSE(loop->isRunning());
}

TEST(RunLoop, TimerFiresEveryIntervalUntilCancelled) {
    auto loop = IRunLoop::create();
    std::vector<Clock::time_point> firings;
    const auto created = Clock::now();
    std::shared_ptr<IDispatchTimer> timer;
    std::shared_ptr<IDispatchTimer> settle;
    timer = loop->createTimer(every(10ms), [&] {
        firings.push_back(Clock::now());
        if (firings.size() == 5) {
            timer->cancel();  // no further call, even later in this run
            settle = loop->createTimer(every(30ms), [&] { loop->stop(); });
        }
    });
    loop->run();
    ASSERT_EQ(firings.size(), 5u);
    EXPECT_TRUE(timer->isCancelled());
    EXPECT_GE(firings.front() - created, 10ms);
    for (size_t i = 1; i < firings.size(); ++i) {
        EXPECT_GE(firings[i] - created, 10ms * (i + 1)) << i;
    }
}

TEST(RunLoop, DroppedOrCancelledTimersNeverFire) {
    auto loop = IRunLoop::create();
    int dropped = 0;
    int cancelled = 0;
    loop->createTimer(every(1ms), [&] { ++dropped; });  // handle dropped at once
    auto timer = loop->createTimer(every(1ms), [&] { ++cancelled; });
    timer->cancel();
    auto end = loop->createTimer(every(30ms), [&] { loop->stop(); });
    loop->run();
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(cancelled, 0);
}

TEST(RunLoop, MissedFiringsCollapseIntoOne) {
    auto loop = IRunLoop::create();
    std::vector<Clock::time_point> firings;
    const auto created = Clock::now();
    auto timer = loop->createTimer(every(10ms), [&] {
        firings.push_back(Clock::now());
        if (firings.size() == 1) {
            std::this_thread::sleep_for(60ms);  // five firings go by
        }
        if (firings.size() == 3) {
            loop->stop();
        }
    });
    loop->run();
    ASSERT_EQ(firings.size(), 3u);
    // The late firing is delivered once (after the 60 ms that the first call
    // took, so not before 70 ms); the next waits for its own deadline on the
    // 10 ms grid instead of following straight after.
    EXPECT_GE(firings[2] - created, 80ms);
}

TEST(RunLoop, TimerHandleMayOutliveItsLoop) {
    std::shared_ptr<IDispatchTimer> timer;
    {
        auto loop = IRunLoop::create();
        timer = loop->createTimer(every(10ms), [] {});
    }
    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
}

TEST(RunLoop, MainLoopIsOneForTheProcess) {
    EXPECT_EQ(&IRunLoop::main(), &IRunLoop::main());
    EXPECT_FALSE(IRunLoop::main().isRunning());
}

}  // namespace
}  // namespace macos
