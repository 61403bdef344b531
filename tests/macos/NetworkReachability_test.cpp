#include "macos/NetworkReachability.h"

#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

void run(const std::vector<std::string>& command) {
    if (testsupport::runProgram(command) != 0) {
        throw std::runtime_error("command failed: " + command.front() + " " + command[1]);
    }
}

// A network namespace of the test's own with one veth pair, an address and a
// default route; removed with everything in it when the object goes.
class NetworkNamespace {
public:
    NetworkNamespace() : _name("qnet-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)) {
        run({"ip", "netns", "add", _name});
        ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"});
        ip({"link", "set", "v0", "up"});
        ip({"link", "set", "v1", "up"});
        ip({"addr", "add", "10.9.0.1/24", "dev", "v0"});
        ip({"route", "add", "default", "via", "10.9.0.2", "dev", "v0"});
    }
    ~NetworkNamespace() { testsupport::runProgram({"ip", "netns", "del", _name}); }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    void ip(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"ip", "-n", _name});
        run(arguments);
    }
    std::string path() const { return "/run/netns/" + _name; }

private:
    static std::atomic<int>& counter() {
        static std::atomic<int> value{0};
        return value;
    }
    std::string _name;
};

// Runs the calling thread in the namespace until the object goes.
class ScopedThreadNamespace {
public:
    explicit ScopedThreadNamespace(const std::string& path)
        : _own(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) {
            ::close(target);
        }
        if (_own < 0 || !entered) {
            throw std::runtime_error("cannot enter the network namespace");
        }
    }
    ~ScopedThreadNamespace() {
        ::setns(_own, CLONE_NEWNET);
        ::close(_own);
    }
    ScopedThreadNamespace(const ScopedThreadNamespace&) = delete;
    ScopedThreadNamespace& operator=(const ScopedThreadNamespace&) = delete;

private:
    int _own;
};

class Notifications {
public:
    void add(std::uint32_t flags) {
        std::lock_guard<std::mutex> guard(_mutex);
        _flags.push_back(flags);
        _changed.notify_all();
    }
    std::vector<std::uint32_t> waitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait_for(lock, limit, [&] { return _flags.size() >= count; });
        return _flags;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::uint32_t> _flags;
};

TEST(NetworkReachability, DefaultRouteRemovedAndAddedNotifiesOnceEach) {
    NetworkNamespace ns;
    std::unique_ptr<macos::INetworkReachability> reachability;
    {
        // Made inside the namespace, it keeps looking there after the thread
        // has left.
        ScopedThreadNamespace inside(ns.path());
        reachability = macos::INetworkReachability::createForAnyAddress();
    }
    std::uint32_t flags = 0;
    ASSERT_TRUE(reachability->getFlags(flags));
    EXPECT_EQ(flags, macos::kReachabilityFlagsReachable);

    auto loop = macos::IRunLoop::create();
    std::thread loopThread([&] { loop->run(); });
    Notifications notifications;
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
    EXPECT_EQ(notifications.waitFor(2, std::chrono::seconds(10)),
              (std::vector<std::uint32_t>{0, macos::kReachabilityFlagsReachable}));
    ns.ip({"route", "del", "10.10.0.0/24"});
    EXPECT_EQ(notifications.waitFor(3, std::chrono::milliseconds(300)).size(), 2u);
    EXPECT_TRUE(onLoopThread);

    reachability->unscheduleFromRunLoop();
    ns.ip({"route", "del", "default"});
    EXPECT_EQ(notifications.waitFor(3, std::chrono::milliseconds(300)).size(), 2u);
    loop->stop();
    loopThread.join();
}

// Taking an interface down removes its routes without a route message of
// their own: the change still has to be noticed.
TEST(NetworkReachability, AnInterfaceTakenDownAndUpAgainNotifiesOnceEach) {
    NetworkNamespace ns;
    std::unique_ptr<macos::INetworkReachability> reachability;
    {
        ScopedThreadNamespace inside(ns.path());
        reachability = macos::INetworkReachability::createForAnyAddress();
    }
    auto loop = macos::IRunLoop::create();
    std::thread loopThread([&] { loop->run(); });
    Notifications notifications;
    ASSERT_TRUE(reachability->scheduleWithRunLoop(*loop, [&](std::uint32_t changed) { notifications.add(changed); }));

    ns.ip({"link", "set", "v0", "down"});
    EXPECT_EQ(notifications.waitFor(1, std::chrono::seconds(10)), std::vector<std::uint32_t>{0});
    ns.ip({"link", "set", "v0", "up"});
    ns.ip({"route", "add", "default", "via", "10.9.0.2", "dev", "v0"});
    EXPECT_EQ(notifications.waitFor(2, std::chrono::seconds(10)),
              (std::vector<std::uint32_t>{0, macos::kReachabilityFlagsReachable}));

    reachability->unscheduleFromRunLoop();
    loop->stop();
    loopThread.join();
}

}  // namespace
