#pragma once

#include "common/logging/ILogger.h"
#include "network/resolver/Endpoint.h"

#include <boost/system/error_code.hpp>

#include <deque>
#include <functional>
#include <memory>

namespace network {

class AsyncService;

// Resolves host names on the event loop of one service, through the system
// resolver: IPv4 and IPv6 both, in the order the system gives them, neither
// sorted nor de-duplicated, without a cache. The blocking lookups run one at
// a time on the event loop's resolver thread; every completion runs on the
// thread that polls the loop. Always owned by a shared pointer: a lookup
// keeps its resolver alive until its callback has run.
class HostResolver : public std::enable_shared_from_this<HostResolver> {
public:
    using Callback = std::function<void(const boost::system::error_code&, std::deque<ResolvedEndpoint>&&)>;

    explicit HostResolver(std::shared_ptr<AsyncService> service);

    // Calls back exactly once, later, never from inside this call: with the
    // resolver's error and no addresses, or with no error and the addresses
    // (possibly none). An empty callback is allowed; the lookup still runs.
    void AsyncResolveAll(const Endpoint& endpoint, Callback&& callback);

private:
    std::shared_ptr<AsyncService> _service;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace network
