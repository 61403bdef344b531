#pragma once

#include <cstdint>
#include <functional>

namespace network::pool {

// What a policy decides for a request that arrives at an endpoint.
enum class RequestHandlingMethod : std::uint32_t {
    // Run it now, on an idle connection or a new one.
    Serve = 0,
    // Append it to the endpoint's queue.
    Queue = 1,
    // Fail it with NotIssued.
    Reject = 2,
};

// Decides from the endpoint's idle connections, busy connections and
// waiting requests, in that order.
using ConnectionPolicy =
    std::function<RequestHandlingMethod(std::uint32_t idle, std::uint32_t busy, std::uint32_t queued)>;

// The most requests that wait at one endpoint.
constexpr std::uint32_t kMaxQueuedRequests = 64;

// Serves while a connection is idle or fewer than busyLimit run, then
// queues up to kMaxQueuedRequests and rejects beyond.
RequestHandlingMethod BoundedConnections(std::uint32_t busyLimit, std::uint32_t idle, std::uint32_t busy,
                                         std::uint32_t queued);

}  // namespace network::pool
