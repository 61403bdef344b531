/*
 * Turns a host and port into a list of addresses with one asynchronous lookup per call.
 * AsyncResolveAll starts the lookup and returns; the completion handler owns what it needs, copies
 * the results and passes them on with the error code. No result is kept between calls.
 */
#include "network/resolver/HostResolver.h"

#include "network/async/AsyncService.h"

#include <boost/asio/ip/tcp.hpp>

namespace network {

namespace {
using Resolver = boost::asio::ip::tcp::resolver;
}  // namespace

HostResolver::HostResolver(std::shared_ptr<AsyncService> service)
    : _service(std::move(service)), _logger(common::ILogger::create("HostResolver")) {}

void HostResolver::AsyncResolveAll(const Endpoint& endpoint, Callback&& callback) {
    // The resolver takes the port as text, and the numeric_service flag below keeps it from being
    // looked up as a service name.
    const std::string service = std::to_string(endpoint.port);
    _logger->debug("Resolving address %s", endpoint.host.c_str());
    // Destroying a resolver cancels its lookup, so the completion handler holds this one.
    auto resolver = std::make_shared<Resolver>(_service->GetImplementation());
    // Both families, stream sockets over TCP, a numeric service and nothing
    // else: no narrowing to the families of configured interfaces, no mapped
    // addresses.
    resolver->async_resolve(
        endpoint.host, service, Resolver::numeric_service,
        [self = shared_from_this(), resolver, host = endpoint.host, port = endpoint.port,
         callback = std::move(callback)](const boost::system::error_code& error,
                                         const Resolver::results_type& results) {
            // Stays empty on an error, so callers never get addresses together with a failure.
            std::deque<ResolvedEndpoint> addresses;
            if (error) {
                const std::string reason = std::string(error.category().name()) + ":" + std::to_string(error.value());
                self->_logger->error("Address resolution failed when connecting to <%s:%d>; reason: %s", host.c_str(),
                                     static_cast<int>(port), reason.c_str());
            } else {
                int index = 0;
                for (const auto& entry : results) {
                    const boost::asio::ip::address address = entry.endpoint().address();
                    self->_logger->debug("[%d]%s", ++index, address.to_string().c_str());
                    addresses.push_back({address, port});
                }
            }
            if (callback) {
                callback(error, std::move(addresses));
            }
        });
}

}  // namespace network
