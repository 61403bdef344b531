#pragma once

#include "macos/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace macos {

// Reachability flags, with the values the Mac's SystemConfiguration gives
// them.
enum ReachabilityFlags : std::uint32_t {
    kReachabilityFlagsReachable = 1u << 1,
    kReachabilityFlagsConnectionRequired = 1u << 2,
};

// Whether the network can reach one target, and a callback on a run loop
// when that changes. The stand-in's target is the IPv4 any-address: it is
// reachable while the system has an IPv4 default route, read from the kernel's
// route table, and changes come from the kernel's route, link and address
// notifications. It sees the network of the thread that creates it.
class INetworkReachability {
public:
    static std::unique_ptr<INetworkReachability> createForAnyAddress();

    virtual ~INetworkReachability() = default;

    // The current flags; false when they cannot be read.
    virtual bool getFlags(std::uint32_t& flags) const = 0;
    // Calls back on the loop's thread with the new flags each time they
    // change, until unscheduled (or destroyed). False when the notifications
    // cannot be set up; a second schedule replaces the first.
    virtual bool scheduleWithRunLoop(IRunLoop& loop, std::function<void(std::uint32_t flags)> callback) = 0;
    // After this returns on the loop's thread no callback runs any more.
    virtual void unscheduleFromRunLoop() = 0;
};

}  // namespace macos
