/*
 * Maps the caller's counts to a decision and keeps no state of its own.
 */
#include "network/http/pool/ConnectionPolicy.h"

namespace network::pool {

RequestHandlingMethod BoundedConnections(std::uint32_t busyLimit, std::uint32_t idle, std::uint32_t busy,
                                         std::uint32_t queued) {
    if (idle > 0 || busy < busyLimit) {
        return RequestHandlingMethod::Serve;
    }
    // With 63 waiting the request becomes the 64th in the queue; with 64 it is rejected.
    return queued < kMaxQueuedRequests ? RequestHandlingMethod::Queue : RequestHandlingMethod::Reject;
}

}  // namespace network::pool
