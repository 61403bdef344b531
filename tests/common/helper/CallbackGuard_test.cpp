/*
 * Checks that wrapped callbacks stop reaching their target once the guard that made them has
 * closed, and that closing waits for a call in progress. The wrapped callbacks outlive the guard
 * on purpose, as a queued call would. Threads and atomic flags force the overlap in the first
 * test; the owner variant hands the owner to the callback as its first argument.
 */
#include "common/helper/CallbackGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(CallbackGuardTest, ACallbackRunsUntilTheGuardClosesAndCloseWaitsForARunningOne) {
    std::atomic<int> runs{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    auto guard = std::make_unique<common::CallbackGuard>();
    auto callback = guard->wrap([&](int value) {
        inside = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        runs += value;
    });
    std::thread caller([&] { callback(2); });
    // Closing before the call has begun would simply drop it, so the owner starts only once the
    // callback is known to be inside.
    while (!inside) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> closed{false};
    std::thread owner([&] {
        guard.reset();
        closed = true;
    });
    // The pause gives a close that does not wait the time to finish and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(closed) << "the owner goes only after the running call";
    release = true;
    caller.join();
    owner.join();
    EXPECT_EQ(runs, 2);

    callback(5);
    EXPECT_EQ(runs, 2) << "nothing runs once the guard is closed";
}

TEST(CallbackGuardTest, AWrappedCallMayMakeAnotherOnTheSameThread) {
    common::CallbackGuard guard;
    int runs = 0;
    auto inner = guard.wrap([&] { ++runs; });
    auto outer = guard.wrap([&] {
        // The inner call enters the guard while the outer one is still inside; a plain
        // non-recursive lock would deadlock here.
        inner();
        ++runs;
    });
    outer();
    EXPECT_EQ(runs, 2);
}

// A callback queued past its owner's end finds it gone; one that runs
// before is given the owner.
TEST(OwnerGuardTest, ACallbackIsGivenItsOwnerUntilTheOwnerClosesTheGuard) {
    struct Owner {
        int runs = 0;
        common::OwnerGuard<Owner> guard{*this};
    };
    auto owner = std::make_unique<Owner>();
    auto callback = owner->guard.wrap([](Owner& self, int value) { self.runs += value; });
    callback(2);
    EXPECT_EQ(owner->runs, 2);
    owner->guard.close();
    // The owner is still alive at this point, so the unchanged 2 comes from the close alone.
    callback(5);
    EXPECT_EQ(owner->runs, 2);
    owner.reset();
    callback(7);  // the owner is gone: nothing reaches it
}

}  // namespace
