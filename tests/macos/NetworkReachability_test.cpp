/*
 * Changes the routes of a private network namespace and checks that each change of the default
 * route gives exactly one notification. The reachability object is scheduled on a run loop that
 * has its own thread, while the test thread issues the route commands. Notifications carries the
 * flags from the loop thread to the waiting test thread under a mutex. Each test unschedules
 * first, then stops the loop and joins its thread, because the callback refers to the test's local
 * variables.
 */
#include "macos/NetworkReachability.h"

#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Notifications {
public:
    void add(std::uint32_t flags) {
        std::lock_guard<std::mutex> guard(_mutex);
        _flags.push_back(flags);
        _changed.notify_all();
    }
    // Returns a copy of the whole history, both when enough flags have arrived and when the limit
    // runs out. A timeout is no error here: the caller compares the list, and can ask for one more
    // than it expects to show that nothing further came.
    std::vector<std::uint32_t> waitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(_mutex);
        // The condition is checked before the first sleep, so flags that arrived ahead of this
        // call are not missed.
        _changed.wait_for(lock, limit, [&] { return _flags.size() >= count; });
        return _flags;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::uint32_t> _flags;
};

TEST(NetworkReachability, DefaultRouteRemovedAndAddedNotifiesOnceEach) {
    testsupport::NetworkNamespace ns;
    std::unique_ptr<macos::INetworkReachability> reachability;
    {
        // Made inside the namespace, it keeps looking there after the thread
        // has left.
        testsupport::ScopedThreadNamespace inside(ns.path());
        reachability = macos::INetworkReachability::createForAnyAddress();
    }
    // The flags can be asked for before the object is scheduled on any run loop.
    std::uint32_t flags = 0;
    ASSERT_TRUE(reachability->getFlags(flags));
    EXPECT_EQ(flags, macos::kReachabilityFlagsReachable);

    auto loop = macos::IRunLoop::create();
    std::thread loopThread([&] { loop->run(); });
    Notifications notifications;
    // Written on the loop thread and read on this one. Once a callback has run on a wrong thread
    // it stays false.
    std::atomic<bool> onLoopThread{true};
    ASSERT_TRUE(reachability->scheduleWithRunLoop(*loop, [&](std::uint32_t changed) {
        onLoopThread = onLoopThread && loop->isLoopThread();
        notifications.add(changed);
    }));

    ns.ip({"route", "del", "default"});
    EXPECT_EQ(notifications.waitFor(1, std::chrono::seconds(10)), std::vector<std::uint32_t>{0});
    ASSERT_TRUE(reachability->getFlags(flags));
    EXPECT_EQ(flags, 0u);
    // Routes other than the default one change nothing.
    ns.ip({"route", "add", "10.10.0.0/24", "via", "10.9.0.2", "dev", "v0"});
    ns.ip({"route", "add", "default", "via", "10.9.0.2", "dev", "v0"});
    // The list is never cleared, so the 0 from the removal is still in front.
    EXPECT_EQ(notifications.waitFor(2, std::chrono::seconds(10)),
              (std::vector<std::uint32_t>{0, macos::kReachabilityFlagsReachable}));
    ns.ip({"route", "del", "10.10.0.0/24"});
    // The third notification must not come: the wait lasts its full 300 ms and the list still
    // holds two.
    EXPECT_EQ(notifications.waitFor(3, std::chrono::milliseconds(300)).size(), 2u);
    EXPECT_TRUE(onLoopThread);

    reachability->unscheduleFromRunLoop();
    // The default route really changes here, so only the unscheduling can explain the silence.
    ns.ip({"route", "del", "default"});
    EXPECT_EQ(notifications.waitFor(3, std::chrono::milliseconds(300)).size(), 2u);
    loop->stop();
    loopThread.join();
}

// Taking an interface down removes its routes without a route message of
// their own: the change still has to be noticed.
TEST(NetworkReachability, AnInterfaceTakenDownAndUpAgainNotifiesOnceEach) {
    testsupport::NetworkNamespace ns;
    std::unique_ptr<macos::INetworkReachability> reachability;
    {
        testsupport::ScopedThreadNamespace inside(ns.path());
        reachability = macos::INetworkReachability::createForAnyAddress();
    }
    auto loop = macos::IRunLoop::create();
    std::thread loopThread([&] { loop->run(); });
    Notifications notifications;
    ASSERT_TRUE(reachability->scheduleWithRunLoop(*loop, [&](std::uint32_t changed) { notifications.add(changed); }));

    ns.ip({"link", "set", "v0", "down"});
    EXPECT_EQ(notifications.waitFor(1, std::chrono::seconds(10)), std::vector<std::uint32_t>{0});
    ns.ip({"link", "set", "v0", "up"});
    // The default route went away with the link and does not return when the link comes up, so it
    // is added again. The two commands together give one notification, as reachability changes
    // only once the route is there.
    ns.ip({"route", "add", "default", "via", "10.9.0.2", "dev", "v0"});
    EXPECT_EQ(notifications.waitFor(2, std::chrono::seconds(10)),
              (std::vector<std::uint32_t>{0, macos::kReachabilityFlagsReachable}));

    reachability->unscheduleFromRunLoop();
    loop->stop();
    loopThread.join();
}

}  // namespace
