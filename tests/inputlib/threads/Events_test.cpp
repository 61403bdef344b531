// The in-house mutex, scoped lock and event across threads.
#include "inputlib/ZQXSync.h"

#include "support/WaitFor.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(InHouseEvent, ManualResetStaysSignalledUntilReset) {
    CZQXEvent manual(true, false);
    EXPECT_EQ(manual.Wait(0), ZQX_E_TIMEOUT);
    EXPECT_TRUE(manual.Set());
    EXPECT_EQ(manual.Wait(0), ZQX_S_OK);
    EXPECT_EQ(manual.Wait(ZQX_INFINITE), ZQX_S_OK);
    EXPECT_TRUE(manual.Reset());
    EXPECT_EQ(manual.Wait(0), ZQX_E_TIMEOUT);
    CZQXEvent signalled(true, true);
    EXPECT_EQ(signalled.Wait(0), ZQX_S_OK);
}

// Both forms of Set: signalled under the event's mutex, and after it for an
// event that outlives its waiters.
TEST(InHouseEvent, AutomaticResetLetsOneWaitThroughPerSet) {
    for (const bool outlivesWaiters : {false, true}) {
        SCOPED_TRACE(outlivesWaiters ? "signalled after the mutex" : "signalled under the mutex");
        CZQXEvent automatic(false, true, outlivesWaiters);
        EXPECT_EQ(automatic.Wait(0), ZQX_S_OK);
        EXPECT_EQ(automatic.Wait(0), ZQX_E_TIMEOUT);
        testsupport::Watchdog watchdog(30s, "automatic event waiters");
        std::atomic<int> through{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i) {
            waiters.emplace_back([&] {
                automatic.Wait(ZQX_INFINITE);
                ++through;
            });
        }
        automatic.Set();
        ASSERT_TRUE(testsupport::waitFor([&] { return through.load() == 1; }));
        // The one Set was consumed by one waiter; the other still waits.
        EXPECT_EQ(automatic.Wait(0), ZQX_E_TIMEOUT);
        EXPECT_EQ(through.load(), 1);
        automatic.Set();
        for (auto& waiter : waiters) {
            waiter.join();
        }
        EXPECT_EQ(through.load(), 2);
    }
}

TEST(InHouseEvent, ManualSetWakesEveryWaiter) {
    for (const bool outlivesWaiters : {false, true}) {
        SCOPED_TRACE(outlivesWaiters ? "signalled after the mutex" : "signalled under the mutex");
        CZQXEvent manual(true, false, outlivesWaiters);
        testsupport::Watchdog watchdog(30s, "manual event waiters");
        std::vector<std::thread> waiters;
        std::atomic<int> through{0};
        for (int i = 0; i < 4; ++i) {
            waiters.emplace_back([&] {
                EXPECT_EQ(manual.Wait(ZQX_INFINITE), ZQX_S_OK);
                ++through;
            });
        }
        manual.Set();
        for (auto& waiter : waiters) {
            waiter.join();
        }
        EXPECT_EQ(through.load(), 4);
    }
}

// A waker and a sleeper handing over many times, each Set after the other's
// wait began or before it: none is lost, or the hand-over stops for good.
TEST(InHouseEvent, NoHandOverIsLostWhenSignalledAfterTheMutex) {
    CZQXEvent toSleeper(false, false, true);
    CZQXEvent toWaker(false, false, true);
    testsupport::Watchdog watchdog(60s, "a lost wake-up");
    constexpr int kRounds = 10000;
    std::thread sleeper([&] {
        for (int i = 0; i < kRounds; ++i) {
            toSleeper.Wait(ZQX_INFINITE);
            toWaker.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        toSleeper.Set();
        toWaker.Wait(ZQX_INFINITE);
    }
    sleeper.join();
}

TEST(InHouseEvent, TimedWaitRunsOutAndLeavesTheSignal) {
    CZQXEvent automatic(false, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(automatic.Wait(30), ZQX_E_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    std::thread setter([&] { automatic.Set(); });
    EXPECT_EQ(automatic.Wait(20000), ZQX_S_OK);
    setter.join();
}

TEST(InHouseLock, CountsItsOwnLocksOfARecursiveSection) {
    CZQXCriticalSection section;
    std::atomic<bool> entered{false};
    {
        CZQXLock lock(&section, true);
        lock.Lock();
        section.Lock();  // the owner may lock again
        section.Unlock();
        CZQXLock unlocked(&section, false);
        CZQXLock none(nullptr, true);
    }
    // Both of the scoped lock's holds are gone: another thread gets in.
    testsupport::Watchdog watchdog(30s, "section left locked");
    std::thread other([&] {
        CZQXLock lock(&section, true);
        entered = true;
    });
    other.join();
    EXPECT_TRUE(entered.load());
}

}  // namespace
