#pragma once

#include "network/http/AsyncHTTPRequest.h"
#include "network/http/IHTTPConnection.h"
#include "network/resolver/Endpoint.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace network {

class AsyncHTTPConnection;
class PoolConnectionHandle;

// The tables of the connection pool: what it keeps per pooled connection and
// per waiting request. Touched on the pool's event loop only.
namespace pool {

using TimePoint = std::chrono::steady_clock::time_point;

// Endpoints ordered by port, then by host bytes (a prefix first).
struct EndpointComparator {
    bool operator()(const Endpoint& left, const Endpoint& right) const {
        if (left.port != right.port) {
            return left.port < right.port;
        }
        return left.host < right.host;
    }
};

// One pooled connection. Its list and every completion still outstanding
// on it hold it.
struct connection_data_t {
    std::shared_ptr<AsyncHTTPConnection> connection;
    // Creation, then the last release; the clock's minimum marks the
    // connection for removal.
    TimePoint idleSince;
    bool inUse = false;
    // The handle whose request runs on it; empty while idle.
    std::weak_ptr<PoolConnectionHandle> owner;

    void acquire_for_request(std::weak_ptr<PoolConnectionHandle> handle) {
        inUse = true;
        owner = std::move(handle);
    }
    void release_from_request(TimePoint now) {
        inUse = false;
        owner.reset();
        idleSince = now;
    }
    void MarkForRemoval() { idleSince = TimePoint::min(); }
};

struct file_transfer_data_t {
    std::string uploadPath;
    std::string downloadPath;
    IHTTPConnection::ProgressCallback uploadProgress;
    IHTTPConnection::ProgressCallback downloadProgress;
};

// A request waiting for a connection of its endpoint.
struct queued_request_data_t {
    std::weak_ptr<PoolConnectionHandle> owner;
    std::string url;
    // Empty for a plain GET.
    std::shared_ptr<AsyncHTTPRequest> request;
    IHTTPConnection::Callback callback;
    std::optional<file_transfer_data_t> fileTransfer;
};

}  // namespace pool
}  // namespace network
