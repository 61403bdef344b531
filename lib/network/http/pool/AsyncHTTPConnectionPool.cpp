/*
 * Lends pooled HTTP connections to requests, endpoint by endpoint. A public call packs its
 * arguments into a step for the event loop; there stale connections are closed, the endpoint's
 * policy is asked, and the request is served, queued or refused. A served request marks its
 * connection as in use and wraps the caller's callback, so that its completion frees or condemns
 * the connection, calls the caller and then tries the endpoint's queue. The connection and queue
 * tables are shared by these steps without a lock, which holds only as long as they are touched on
 * the loop.
 */
#include "network/http/pool/AsyncHTTPConnectionPool.h"

#include "common/logging/ILogger.h"
#include "network/async/AsyncService.h"
#include "network/cookies/HTTPCookieStore.h"
#include "network/http/connection/AsyncHTTPConnection.h"
#include "network/http/pool/PoolConnectionHandle.h"
#include "network/url/URL.h"

#include <boost/asio/dispatch.hpp>

#include <sstream>

namespace network {

namespace {

std::string endpointText(const Endpoint& endpoint) {
    return endpoint.host + ":" + std::to_string(endpoint.port);
}

}  // namespace

AsyncHTTPConnectionPool::RequestHandlingMethod AsyncHTTPConnectionPool::DefaultGlobalConnectionPolicy(
    std::uint32_t idle, std::uint32_t busy, std::uint32_t queued) {
    return pool::BoundedConnections(4, idle, busy, queued);
}

AsyncHTTPConnectionPool::RequestHandlingMethod AsyncHTTPConnectionPool::SingleConnectionPolicy(std::uint32_t idle,
                                                                                               std::uint32_t busy,
                                                                                               std::uint32_t queued) {
    return pool::BoundedConnections(1, idle, busy, queued);
}

std::shared_ptr<AsyncHTTPConnectionPool> AsyncHTTPConnectionPool::create(
    std::shared_ptr<AsyncService> service, std::shared_ptr<AsyncSSLContext> context,
    std::shared_ptr<INetworkConnectivity> connectivity, std::shared_ptr<HTTPCookieStore> cookies,
    std::shared_ptr<common::ISteadyClock> clock) {
    return std::make_shared<AsyncHTTPConnectionPool>(std::move(service), std::move(context), std::move(connectivity),
                                                     std::move(cookies), std::move(clock));
}

// A missing cookie store or clock is replaced here, so the other methods use both without a null
// check. The service may be null: Dispatch tests for it and reports failure.
AsyncHTTPConnectionPool::AsyncHTTPConnectionPool(std::shared_ptr<AsyncService> service,
                                                 std::shared_ptr<AsyncSSLContext> context,
                                                 std::shared_ptr<INetworkConnectivity> connectivity,
                                                 std::shared_ptr<HTTPCookieStore> cookies,
                                                 std::shared_ptr<common::ISteadyClock> clock)
    : _service(std::move(service)),
      _context(std::move(context)),
      _connectivity(std::move(connectivity)),
      _cookies(cookies ? std::move(cookies) : std::make_shared<HTTPCookieStore>()),
      _clock(clock ? std::move(clock) : common::ISteadyClock::system()),
      _logger(common::ILogger::create("AsyncHTTPConnectionPool")) {}

// A request that is being served holds the pool through its completion, while a waiting one does
// not. So what can be left here is idle connections and queued requests, and the latter still need
// their callbacks.
AsyncHTTPConnectionPool::~AsyncHTTPConnectionPool() {
    for (const auto& [endpoint, list] : _connections) {
        for (const auto& data : list) {
            data->connection->Close();
        }
    }
    _connections.clear();
    // Whoever waits learns that the request was never issued; the tables are
    // emptied first, so a callback finds a pool with nothing left.
    auto queues = std::move(_queues);
    _queues.clear();
    for (auto& [endpoint, queue] : queues) {
        for (auto& waiting : queue) {
            const std::string line = "Waiting request for endpoint " + endpointText(endpoint) + " not issued: the pool goes";
            _logger->debug("%s", line.c_str());
            Callback callback = std::move(waiting.callback);
            callback(HTTPStatusCode::NotIssued, nullptr);
        }
    }
}

std::shared_ptr<PoolConnectionHandle> AsyncHTTPConnectionPool::CreateConnectionHandle() {
    return std::make_shared<PoolConnectionHandle>(shared_from_this());
}

template <typename Step>
bool AsyncHTTPConnectionPool::Dispatch(Step&& step) {
    // Checked first so that the caller gets false and can report the request itself, instead of
    // handing a step to a loop that will not run it.
    if (!_service || !_service->HasExecutor()) {
        return false;
    }
    // On the loop's own thread the step runs before this returns. A request submitted from a
    // completion callback can therefore be served, or even refused, before the submitting call
    // comes back.
    boost::asio::dispatch(_service->GetImplementation(), std::forward<Step>(step));
    return true;
}

void AsyncHTTPConnectionPool::SubmitRequest(std::weak_ptr<PoolConnectionHandle> handle, Endpoint endpoint,
                                            std::string url, std::shared_ptr<AsyncHTTPRequest> request,
                                            Callback&& callback) {
    // The empty last member marks a plain request; ServiceRequest tells file transfers apart by it
    // alone.
    DispatchRequest(queued_request_data_t{std::move(handle), std::move(url), std::move(request), std::move(callback),
                                          std::nullopt},
                    std::move(endpoint));
}

void AsyncHTTPConnectionPool::TransferFile(std::weak_ptr<PoolConnectionHandle> handle, Endpoint endpoint,
                                           std::string url, std::string uploadPath, std::string downloadPath,
                                           std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback,
                                           ProgressCallback uploadProgress, ProgressCallback downloadProgress) {
    DispatchRequest(queued_request_data_t{std::move(handle), std::move(url), std::move(request), std::move(callback),
                                          file_transfer_data_t{std::move(uploadPath), std::move(downloadPath),
                                                               std::move(uploadProgress),
                                                               std::move(downloadProgress)}},
                    std::move(endpoint));
}

void AsyncHTTPConnectionPool::DispatchRequest(queued_request_data_t&& request, Endpoint endpoint) {
    // Shared: when the loop is gone the step is never queued, and the
    // callback is still at hand to report it.
    auto waiting = std::make_shared<queued_request_data_t>(std::move(request));
    auto self = shared_from_this();
    // The endpoint is copied into the step, not moved, because the error line below still needs
    // it. The request is moved out of the shared holder only when the step runs, so after a failed
    // dispatch its callback is intact.
    const bool dispatched = Dispatch(
        [self, waiting, endpoint]() { self->HandleDispatchedRequest(std::move(*waiting), endpoint); });
    if (!dispatched) {
        _logger->error("%s", ("Request for endpoint " + endpointText(endpoint) +
                              " not issued: the network event loop has been terminated")
                                 .c_str());
        Callback refused = std::move(waiting->callback);
        refused(HTTPStatusCode::NotIssued, nullptr);
    }
}

void AsyncHTTPConnectionPool::Abort(std::weak_ptr<PoolConnectionHandle> handle, Endpoint endpoint) {
    auto self = shared_from_this();
    // The result is ignored: without a loop the abort is dropped and nobody is told.
    Dispatch([self, handle = std::move(handle), endpoint = std::move(endpoint)]() {
        self->AbortRequests(handle, endpoint);
    });
}

void AsyncHTTPConnectionPool::SetEndpointPolicy(Endpoint endpoint, Policy policy) {
    auto self = shared_from_this();
    Dispatch([self, endpoint = std::move(endpoint), policy = std::move(policy)]() mutable {
        // An empty policy is erased, not stored. GetEndpointEffectivePolicy returns whatever entry
        // it finds, so a stored empty one would hide the pool's policy and ApplyPolicy would call
        // it.
        if (policy) {
            self->_endpointPolicies[endpoint] = std::move(policy);
        } else {
            self->_endpointPolicies.erase(endpoint);
        }
    });
}

void AsyncHTTPConnectionPool::SetPoolPolicy(Policy policy) {
    auto self = shared_from_this();
    // May store an empty policy; GetEndpointEffectivePolicy tests for that and falls back to the
    // default. Requests that already wait are not looked at again here, only at the next
    // completion on their endpoint.
    Dispatch([self, policy = std::move(policy)]() mutable { self->_poolPolicy = std::move(policy); });
}

Endpoint AsyncHTTPConnectionPool::ExtractEndpoint(const std::string& url) {
    URL parsed;
    ParseURL(url, parsed);
    parsed.Normalize();
    parsed.SetDefaultPort();
    return Endpoint{parsed.host, static_cast<std::uint16_t>(parsed.port)};
}

// Each connection gets the pool's own cookie store, so cookies are shared across endpoints and
// handles. A subclass can supply another kind of connection here.
std::shared_ptr<AsyncHTTPConnection> AsyncHTTPConnectionPool::CreateHTTPConnection() {
    auto connection = std::make_shared<AsyncHTTPConnection>(_service, _context, _connectivity, _cookies);
    connection->SetKeepAlive(true);
    connection->SetSocketKeepAlive(true);
    return connection;
}

bool AsyncHTTPConnectionPool::ConnectionWasClosed(const std::shared_ptr<AsyncHTTPConnection>& connection) {
    return connection && !connection->HasSocket();
}

bool AsyncHTTPConnectionPool::ConnectionLeftEndpoint(const std::shared_ptr<AsyncHTTPConnection>& connection,
                                                     const Endpoint& endpoint) {
    if (!connection) {
        return false;
    }
    // Without an open endpoint the answer is false: a connection that lost its socket is
    // ConnectionWasClosed's case, which OnRequestCompleted asks about first.
    const std::optional<Endpoint> open = connection->GetConnectedEndpoint();
    return open && *open != endpoint;
}

void AsyncHTTPConnectionPool::HandleDispatchedRequest(queued_request_data_t&& request, const Endpoint& endpoint) {
    // Must come before the policy is asked: otherwise expired or condemned connections would be
    // counted as idle, and FindOrCreateConnection could hand one of them out.
    CloseStaleConnections();
    switch (ApplyPolicy(endpoint, GetEndpointEffectivePolicy(endpoint))) {
    case RequestHandlingMethod::Serve:
        ServiceRequest(std::move(request), endpoint, FindOrCreateConnection(endpoint));
        break;
    case RequestHandlingMethod::Queue:
        EnqueueRequest(std::move(request), endpoint);
        break;
    case RequestHandlingMethod::Reject: {
        _logger->warning("%s", ("Request for endpoint " + endpointText(endpoint) +
                                " refused: as many requests as the pool allows already wait")
                                   .c_str());
        Callback callback = std::move(request.callback);
        callback(HTTPStatusCode::NotIssued, nullptr);
        break;
    }
    }
}

// The order is the endpoint's own policy, then the pool's, then the default. The result is a copy,
// so it stays valid if the tables change.
AsyncHTTPConnectionPool::Policy AsyncHTTPConnectionPool::GetEndpointEffectivePolicy(const Endpoint& endpoint) const {
    const auto own = _endpointPolicies.find(endpoint);
    if (own != _endpointPolicies.end()) {
        return own->second;
    }
    if (_poolPolicy) {
        return _poolPolicy;
    }
    return &DefaultGlobalConnectionPolicy;
}

// Counts afresh from the tables at every call, so there are no counters to keep in step. Four
// connections of which three are in use give idle 1 and busy 3. It looks up with find, so asking
// about an unknown endpoint adds no entry and yields zeros.
AsyncHTTPConnectionPool::RequestHandlingMethod AsyncHTTPConnectionPool::ApplyPolicy(const Endpoint& endpoint,
                                                                                    const Policy& policy) const {
    std::uint32_t idle = 0;
    std::uint32_t busy = 0;
    const auto list = _connections.find(endpoint);
    if (list != _connections.end()) {
        for (const auto& data : list->second) {
            ++(data->inUse ? busy : idle);
        }
    }
    const auto queue = _queues.find(endpoint);
    const auto queued = static_cast<std::uint32_t>(queue != _queues.end() ? queue->second.size() : 0);
    return policy(idle, busy, queued);
}

// Sets no limit of its own: a caller must have got Serve from the policy first. The result is not
// yet marked as in use, so it must go to ServiceRequest before another step can pick it.
std::shared_ptr<AsyncHTTPConnectionPool::connection_data_t> AsyncHTTPConnectionPool::FindOrCreateConnection(
    const Endpoint& endpoint) {
    // On every request: the state text is made only when the line is taken.
    if (_logger->isWanted(common::ILogger::Level::Debug)) {
        std::ostringstream address;
        address << static_cast<const void*>(this);
        _logger->debug("%s", ("Pool (" + address.str() + ") state: [ " + GetPoolStateLogStr() + " ]").c_str());
    }

    ConnectionList& list = _connections[endpoint];
    std::shared_ptr<connection_data_t> latest;
    for (const auto& data : list) {
        // Of equal times the earlier entry stays.
        if (!data->inUse && (!latest || data->idleSince > latest->idleSince)) {
            latest = data;
        }
    }
    if (latest) {
        if (_logger->isWanted(common::ILogger::Level::Debug)) {
            _logger->debug("%s", ("Using existing connection for endpoint " + endpointText(endpoint)).c_str());
        }
        return latest;
    }
    auto created = std::make_shared<connection_data_t>();
    created->connection = CreateHTTPConnection();
    created->idleSince = _clock->now();
    // Listed before it is used, so that it counts as busy as soon as ServiceRequest acquires it
    // and AbortRequests can find it.
    list.push_back(created);
    _logger->debug("%s", ("Created new connection for endpoint " + endpointText(endpoint)).c_str());
    return created;
}

// Each entry shows busy connections / all connections: three of which one is in use give " {
// 'host:80' : 1 / 3 }". An endpoint that has only waiting requests does not appear.
std::string AsyncHTTPConnectionPool::GetPoolStateLogStr() const {
    std::string text;
    for (const auto& [endpoint, list] : _connections) {
        std::size_t busy = 0;
        for (const auto& data : list) {
            busy += data->inUse ? 1 : 0;
        }
        text += " { '" + endpointText(endpoint) + "' : " + std::to_string(busy) + " / " +
                std::to_string(list.size()) + " }";
    }
    return text;
}

// Consumes the request and starts it on the given connection. The wrapped completion holds the
// pool, so the pool outlives the exchange, and holds the connection's data, so that stays valid
// even after it has left the list.
void AsyncHTTPConnectionPool::ServiceRequest(queued_request_data_t&& request, const Endpoint& endpoint,
                                             const std::shared_ptr<connection_data_t>& data) {
    // Comes before the submission because the completion may run inside it, and its release has to
    // follow this. The owner recorded here is what AbortRequests compares.
    data->acquire_for_request(request.owner);
    auto self = shared_from_this();
    Callback completion = [self, endpoint, data, callback = std::move(request.callback)](
                              HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response) mutable {
        self->OnRequestCompleted(endpoint, data, callback, status, std::move(response));
    };
    // The connection is held here: a completion that runs at once may
    // drop the pool's last hold on it.
    const std::shared_ptr<AsyncHTTPConnection> connection = data->connection;
    if (request.fileTransfer) {
        file_transfer_data_t& transfer = *request.fileTransfer;
        // A transfer without a request object gets a fresh one here, whereas a plain request
        // without one goes through Submit below.
        connection->TransferFile(std::move(request.url), std::move(transfer.uploadPath),
                                 std::move(transfer.downloadPath),
                                 request.request ? std::move(request.request) : std::make_shared<AsyncHTTPRequest>(),
                                 std::move(completion), std::move(transfer.uploadProgress),
                                 std::move(transfer.downloadProgress));
    } else if (request.request) {
        connection->SubmitRequest(std::move(request.url), std::move(request.request), std::move(completion));
    } else {
        connection->Submit(std::move(request.url), std::move(completion));
    }
}

// The order matters. The connection is released and, if need be, marked before the caller hears of
// the result, because a request made in the callback may be handled at once: it can then reuse a
// good connection and never gets a bad one. The queue comes last.
void AsyncHTTPConnectionPool::OnRequestCompleted(Endpoint endpoint, std::shared_ptr<connection_data_t> data,
                                                 Callback& callback, HTTPStatusCode status,
                                                 std::unique_ptr<IHTTPResponse> response) {
    data->release_from_request(_clock->now());
    const char* reason = nullptr;
    if (status.IsFailure()) {
        reason = "of transport layer failure";
    } else if (ConnectionWasClosed(data->connection)) {
        reason = "it was closed";
    } else if (ConnectionLeftEndpoint(data->connection, endpoint)) {
        // A redirect reconnected it elsewhere: a later request for this
        // endpoint would find its socket open to the wrong one.
        reason = "it is connected to another endpoint";
    }
    if (reason != nullptr) {
        // Only marks; the sweep at the start of the next request or of ServiceQueuedRequest closes
        // it. The mark has to follow the release, which passes on the current time, since the
        // sweep looks for it in idleSince and skips connections in use.
        data->MarkForRemoval();
        _logger->debug("%s", ("Connection for endpoint " + endpointText(endpoint) + " will be removed because " +
                              reason)
                                 .c_str());
    }
    // Moved to a local because the callback lives in the completion, which may be destroyed while
    // the caller's code runs.
    Callback caller = std::move(callback);
    caller(status, std::move(response));
    ServiceQueuedRequest(endpoint);
}

// Has no bound of its own; the policy has already decided that there is room. The first waiting
// request creates the endpoint's queue, and ServiceQueuedRequest erases it with the last.
void AsyncHTTPConnectionPool::EnqueueRequest(queued_request_data_t&& request, const Endpoint& endpoint) {
    _queues[endpoint].push_back(std::move(request));
}

// Starts one waiting request at most, as one completion frees one connection. That request's own
// completion comes back here for the next, so a queue drains step by step.
void AsyncHTTPConnectionPool::ServiceQueuedRequest(const Endpoint& endpoint) {
    CloseStaleConnections();
    const auto queue = _queues.find(endpoint);
    if (queue == _queues.end() || queue->second.empty()) {
        return;
    }
    // Asked again because the caller's callback may have taken the free place in the meantime. If
    // so, the request stays at the front and waits for the next completion.
    if (ApplyPolicy(endpoint, GetEndpointEffectivePolicy(endpoint)) != RequestHandlingMethod::Serve) {
        return;
    }
    // The request leaves the queue before it is served. Serving may complete at once and enter
    // this method again, which would start the same request twice or erase the queue this iterator
    // points to. The endpoint is the completion's own copy, not the map's key, so it survives the
    // erase.
    queued_request_data_t front = std::move(queue->second.front());
    queue->second.pop_front();
    if (queue->second.empty()) {
        _queues.erase(queue);
    }
    ServiceRequest(std::move(front), endpoint, FindOrCreateConnection(endpoint));
}

// Runs when a request arrives or completes, not on a timer, so an idle connection can stay open
// past its limit while the pool is unused.
void AsyncHTTPConnectionPool::CloseStaleConnections() {
    const auto now = _clock->now();
    for (auto entry = _connections.begin(); entry != _connections.end();) {
        ConnectionList& list = entry->second;
        for (auto it = list.begin(); it != list.end();) {
            const auto& data = *it;
            // The mark (the clock's minimum) always qualifies.
            const bool stale = data->idleSince == pool::TimePoint::min() ||
                               data->idleSince + _staleConnectionTimeout < now;
            // A connection in use is kept however old its idle time is, since that dates from
            // before the request.
            if (data->inUse || !stale) {
                ++it;
                continue;
            }
            data->connection->Close();
            _logger->debug("Removed stale connection to endpoint %s:%d", entry->first.host.c_str(),
                           static_cast<int>(entry->first.port));
            it = list.erase(it);
        }
        // An emptied list goes too, so endpoints no longer used do not pile up in the map. Both
        // branches yield the next entry, as the erased iterator may not be advanced.
        entry = list.empty() ? _connections.erase(entry) : std::next(entry);
    }
}

void AsyncHTTPConnectionPool::AbortRequests(const std::weak_ptr<PoolConnectionHandle>& handle,
                                            const Endpoint& endpoint) {
    const auto owner = handle.lock();
    const auto list = _connections.find(endpoint);
    // A handle that is gone aborts nothing. The check also keeps the comparison below sound: two
    // expired owners both lock to null and would pass for equal.
    if (!owner || list == _connections.end()) {
        return;
    }
    // A copy: an abort whose completion runs at once may change the list.
    const ConnectionList running = list->second;
    for (const auto& data : running) {
        if (data->inUse && data->owner.lock() == owner) {
            // The tables are left alone here; the connection is released by its completion, as
            // after any other request.
            data->connection->Abort();
        }
    }
}

}  // namespace network
