#include "macos/NetworkReachability.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace macos {

namespace {

constexpr unsigned kRouteUp = 0x0001;  // RTF_UP

// Taking an interface down, or removing its address, drops its routes without
// a route message for each: link and address messages are heard as well.
constexpr unsigned kNotificationGroups = RTMGRP_IPV4_ROUTE | RTMGRP_LINK | RTMGRP_IPV4_IFADDR;

// A link message is sent before the kernel drops the link's routes: the table
// is read once the messages have stopped coming for this long.
constexpr int kSettleMilliseconds = 50;
// Under messages that never stop, the table is read after this many wake-ups
// all the same.
constexpr int kMostWakeUpsUnread = 20;

// Whether a route table in the form of /proc/net/route holds a default route
// that is up.
bool hasDefaultRoute(const std::string& table) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        char name[64] = {};
        unsigned long destination = 1;
        unsigned long mask = 1;
        unsigned flags = 0;
        if (std::sscanf(line.c_str(), "%63s %lx %*x %x %*d %*d %*d %lx", name, &destination, &flags, &mask) == 4 &&
            destination == 0 && mask == 0 && (flags & kRouteUp) != 0) {
            return true;
        }
    }
    return false;
}

// Both descriptors are opened at creation, so the target keeps looking at the
// network of the thread that created it, whichever thread asks later.
class DefaultRouteReachability final : public INetworkReachability {
public:
    DefaultRouteReachability()
        : _routeTable(::open("/proc/thread-self/net/route", O_RDONLY | O_CLOEXEC)),
          _notifications(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE)) {
        if (_notifications >= 0) {
            sockaddr_nl address{};
            address.nl_family = AF_NETLINK;
            address.nl_groups = kNotificationGroups;
            if (::bind(_notifications, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(_notifications);
                _notifications = -1;
            }
        }
    }

    ~DefaultRouteReachability() override {
        unscheduleFromRunLoop();
        if (_notifications >= 0) {
            ::close(_notifications);
        }
        if (_routeTable >= 0) {
            ::close(_routeTable);
        }
    }

    bool getFlags(std::uint32_t& flags) const override {
        std::string table;
        if (!readRouteTable(table)) {
            return false;
        }
        flags = hasDefaultRoute(table) ? static_cast<std::uint32_t>(kReachabilityFlagsReachable) : 0u;
        return true;
    }

    bool scheduleWithRunLoop(IRunLoop& loop, std::function<void(std::uint32_t)> callback) override {
        unscheduleFromRunLoop();
        if (_notifications < 0 || !callback) {
            return false;
        }
        _stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (_stop < 0) {
            return false;
        }
        std::uint32_t flags = 0;
        const bool known = getFlags(flags);
        _scheduled = std::make_shared<std::atomic<bool>>(true);
        _watcher = std::thread([this, &loop, callback = std::move(callback), scheduled = _scheduled, known,
                                flags]() mutable { watch(loop, std::move(callback), std::move(scheduled), known, flags); });
        return true;
    }

    void unscheduleFromRunLoop() override {
        if (!_watcher.joinable()) {
            return;
        }
        _scheduled->store(false);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_stop, &one, sizeof(one));
        _watcher.join();
        ::close(_stop);
        _stop = -1;
        _scheduled.reset();
    }

private:
    bool readRouteTable(std::string& table) const {
        if (_routeTable < 0) {
            return false;
        }
        std::lock_guard<std::mutex> guard(_readMutex);
        // Reading from the start again makes the kernel write the table anew.
        if (::lseek(_routeTable, 0, SEEK_SET) != 0) {
            return false;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(_routeTable, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return false;
            }
            if (n == 0) {
                return true;
            }
            table.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Empties the socket; any route message may have changed the verdict.
    void drainNotifications() const {
        char buffer[8192];
        while (::recv(_notifications, buffer, sizeof(buffer), 0) > 0 || errno == EINTR) {
        }
    }

    void watch(IRunLoop& loop, std::function<void(std::uint32_t)> callback,
               std::shared_ptr<std::atomic<bool>> scheduled, bool known, std::uint32_t last) const {
        auto shared = std::make_shared<std::function<void(std::uint32_t)>>(std::move(callback));
        bool heard = false;
        int wakeUpsUnread = 0;
        for (;;) {
            pollfd descriptors[2] = {{_notifications, POLLIN, 0}, {_stop, POLLIN, 0}};
            const int ready = ::poll(descriptors, 2, heard ? kSettleMilliseconds : -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if ((descriptors[1].revents & POLLIN) != 0) {
                return;
            }
            if (ready > 0) {
                drainNotifications();
                heard = true;
                if (++wakeUpsUnread < kMostWakeUpsUnread) {
                    continue;
                }
            } else {
                heard = false;
            }
            wakeUpsUnread = 0;
            std::uint32_t flags = 0;
            if (!getFlags(flags) || (known && flags == last)) {
                continue;
            }
            known = true;
            last = flags;
            loop.post([shared, scheduled, flags] {
                if (scheduled->load()) {
                    (*shared)(flags);
                }
            });
        }
    }

    int _routeTable;
    int _notifications;
    mutable std::mutex _readMutex;
    int _stop = -1;
    std::shared_ptr<std::atomic<bool>> _scheduled;
    std::thread _watcher;
};

}  // namespace

std::unique_ptr<INetworkReachability> INetworkReachability::createForAnyAddress() {
    return std::make_unique<DefaultRouteReachability>();
}

}  // namespace macos
