#pragma once

#include "common/scheduler/ISteadyClock.h"
#include "network/http/pool/ConnectionPolicy.h"
#include "network/http/pool/PoolTypes.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace common {
class ILogger;
}  // namespace common

namespace network {

class AsyncHTTPConnection;
class AsyncService;
class AsyncSSLContext;
class HTTPCookieStore;
class INetworkConnectivity;
class PoolConnectionHandle;

// Shares HTTP connections between the requests that go to one endpoint
// (host and port; the scheme does not count). Users hold handles made by
// CreateConnectionHandle; each request of a handle borrows an idle
// connection of its endpoint or a new one, or waits in the endpoint's queue
// (first in, first out; only a completion on that endpoint starts a waiting
// request), or is refused, as the endpoint's policy decides: by default at
// most 4 connections run and 64 requests wait per endpoint.
//
// A connection that has been idle for more than 15 minutes is closed, and
// so is one whose exchange failed, whose socket went, or that a redirect
// took to another endpoint. Every table is touched on the event loop of the
// pool's service only, so there are no locks; the public operations move
// there themselves. Always held by a std::shared_ptr: each handle, each
// step on its way to the loop and each request in flight holds the pool.
class AsyncHTTPConnectionPool : public std::enable_shared_from_this<AsyncHTTPConnectionPool> {
public:
    using Callback = IHTTPConnection::Callback;
    using ProgressCallback = IHTTPConnection::ProgressCallback;
    using EndpointComparator = pool::EndpointComparator;
    using RequestHandlingMethod = pool::RequestHandlingMethod;
    using Policy = pool::ConnectionPolicy;
    using connection_data_t = pool::connection_data_t;
    using queued_request_data_t = pool::queued_request_data_t;
    using file_transfer_data_t = pool::file_transfer_data_t;

    static constexpr std::chrono::minutes kStaleConnectionTimeout{15};

    // At most 4 busy connections, then up to 64 waiting requests.
    static RequestHandlingMethod DefaultGlobalConnectionPolicy(std::uint32_t idle, std::uint32_t busy,
                                                               std::uint32_t queued);
    // One busy connection, then up to 64 waiting requests.
    static RequestHandlingMethod SingleConnectionPolicy(std::uint32_t idle, std::uint32_t busy,
                                                        std::uint32_t queued);

    static std::shared_ptr<AsyncHTTPConnectionPool> create(
        std::shared_ptr<AsyncService> service, std::shared_ptr<AsyncSSLContext> context,
        std::shared_ptr<INetworkConnectivity> connectivity, std::shared_ptr<HTTPCookieStore> cookies,
        std::shared_ptr<common::ISteadyClock> clock = common::ISteadyClock::system());

    // Idle times are measured on the clock. Only for a std::shared_ptr
    // (create, or make_shared of a subclass).
    AsyncHTTPConnectionPool(std::shared_ptr<AsyncService> service, std::shared_ptr<AsyncSSLContext> context,
                            std::shared_ptr<INetworkConnectivity> connectivity,
                            std::shared_ptr<HTTPCookieStore> cookies,
                            std::shared_ptr<common::ISteadyClock> clock = common::ISteadyClock::system());
    // Closes every pooled connection and fails every waiting request with
    // NotIssued: no callback is lost.
    virtual ~AsyncHTTPConnectionPool();
    AsyncHTTPConnectionPool(const AsyncHTTPConnectionPool&) = delete;
    AsyncHTTPConnectionPool& operator=(const AsyncHTTPConnectionPool&) = delete;

    // A new handle, bound to no endpoint yet; callable on any thread.
    std::shared_ptr<PoolConnectionHandle> CreateConnectionHandle();

    // The steps of a handle's requests. The request may be empty for a
    // plain GET. A pool whose event loop is gone fails the request with
    // NotIssued at once.
    void SubmitRequest(std::weak_ptr<PoolConnectionHandle> handle, Endpoint endpoint, std::string url,
                       std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback);
    void TransferFile(std::weak_ptr<PoolConnectionHandle> handle, Endpoint endpoint, std::string url,
                      std::string uploadPath, std::string downloadPath, std::shared_ptr<AsyncHTTPRequest> request,
                      Callback&& callback, ProgressCallback uploadProgress, ProgressCallback downloadProgress);
    // Aborts the handle's requests that run on the endpoint's connections;
    // its waiting requests stay queued.
    void Abort(std::weak_ptr<PoolConnectionHandle> handle, Endpoint endpoint);

    // Another policy for one endpoint, or for every endpoint without one of
    // its own (an empty policy clears it). Take effect from the next
    // request on.
    void SetEndpointPolicy(Endpoint endpoint, Policy policy);
    void SetPoolPolicy(Policy policy);

    // The host and port of a URL after normalisation, the scheme's port
    // filled in; an unparsable text gives what the parser left.
    static Endpoint ExtractEndpoint(const std::string& url);

    // The one cookie store of every handle and connection of the pool.
    const std::shared_ptr<HTTPCookieStore>& GetCookieStore() const { return _cookies; }

protected:
    // One new pooled connection: keep-alive requests, TCP keep-alive sockets.
    virtual std::shared_ptr<AsyncHTTPConnection> CreateHTTPConnection();
    // Whether the connection's socket is gone.
    virtual bool ConnectionWasClosed(const std::shared_ptr<AsyncHTTPConnection>& connection);
    // Whether the connection's socket is open to another endpoint than the
    // one whose list holds it (a redirect took it there).
    virtual bool ConnectionLeftEndpoint(const std::shared_ptr<AsyncHTTPConnection>& connection,
                                        const Endpoint& endpoint);

private:
    using ConnectionList = std::list<std::shared_ptr<connection_data_t>>;
    using Queue = std::deque<queued_request_data_t>;

    // Runs the step at once on the event loop's thread inside the loop,
    // else posts it there; false when the loop is gone.
    template <typename Step>
    bool Dispatch(Step&& step);

    void DispatchRequest(queued_request_data_t&& request, Endpoint endpoint);
    void HandleDispatchedRequest(queued_request_data_t&& request, const Endpoint& endpoint);
    Policy GetEndpointEffectivePolicy(const Endpoint& endpoint) const;
    RequestHandlingMethod ApplyPolicy(const Endpoint& endpoint, const Policy& policy) const;
    std::shared_ptr<connection_data_t> FindOrCreateConnection(const Endpoint& endpoint);
    void ServiceRequest(queued_request_data_t&& request, const Endpoint& endpoint,
                        const std::shared_ptr<connection_data_t>& data);
    // Copies of the endpoint and the data: the step that holds them may go
    // while this runs.
    void OnRequestCompleted(Endpoint endpoint, std::shared_ptr<connection_data_t> data, Callback& callback,
                            HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response);
    void EnqueueRequest(queued_request_data_t&& request, const Endpoint& endpoint);
    void ServiceQueuedRequest(const Endpoint& endpoint);
    void CloseStaleConnections();
    void AbortRequests(const std::weak_ptr<PoolConnectionHandle>& handle, const Endpoint& endpoint);
    std::string GetPoolStateLogStr() const;

    const std::chrono::nanoseconds _staleConnectionTimeout = kStaleConnectionTimeout;
    std::shared_ptr<AsyncService> _service;
    std::shared_ptr<AsyncSSLContext> _context;
    std::shared_ptr<INetworkConnectivity> _connectivity;
    std::shared_ptr<HTTPCookieStore> _cookies;
    std::shared_ptr<common::ISteadyClock> _clock;
    std::unique_ptr<common::ILogger> _logger;
    std::map<Endpoint, Policy, EndpointComparator> _endpointPolicies;
    Policy _poolPolicy;
    std::map<Endpoint, ConnectionList, EndpointComparator> _connections;
    std::map<Endpoint, Queue, EndpointComparator> _queues;
};

}  // namespace network
