#pragma once

#include "network/http/IHTTPConnection.h"
#include "network/resolver/Endpoint.h"

#include <memory>
#include <string>

namespace common {
class ILogger;
}  // namespace common

namespace network {

class AsyncHTTPConnectionPool;
class AsyncHTTPRequest;

// The HTTP connection that the program's users hold: a front of the pool,
// bound to the endpoint of its first request. Every request runs on a
// pooled connection of that endpoint; a request for another endpoint, or
// any after Close, is refused at once with NotIssued. One caller at a time;
// the check runs on the caller's thread, the rest on the pool's event loop.
// Holds the pool; destroying the handle lets its running requests finish.
class PoolConnectionHandle : public IHTTPConnection, public std::enable_shared_from_this<PoolConnectionHandle> {
public:
    explicit PoolConnectionHandle(std::shared_ptr<AsyncHTTPConnectionPool> pool);
    ~PoolConnectionHandle() override;
    PoolConnectionHandle(const PoolConnectionHandle&) = delete;
    PoolConnectionHandle& operator=(const PoolConnectionHandle&) = delete;

    // Pooled connections always ask to be kept alive: ignored.
    void SetKeepAlive(bool keepAlive) override;
    // The pool's one cookie store, at once.
    void SetCookie(const std::string& setCookie) override;
    void DeleteCookie(const std::string& name) override;
    std::unique_ptr<IHTTPRequest> CreateRequest() override;
    void Submit(std::string url, Callback&& callback) override;
    void SubmitRequest(std::string url, std::unique_ptr<IHTTPRequest> request, Callback&& callback) override;
    void TransferFile(std::string url, std::string uploadPath, std::string downloadPath,
                      std::unique_ptr<IHTTPRequest> request, Callback&& callback, ProgressCallback uploadProgress,
                      ProgressCallback downloadProgress) override;
    // Refuses every later request; those already handed on run on.
    void Close() override;
    // Aborts this handle's running requests; its waiting ones stay queued.
    void Abort() override;

    // Empty host and port 0 until the first accepted request.
    const Endpoint& GetEndpoint() const { return _endpoint; }

private:
    bool SetOrCheckEndpoint(const std::string& url);
    bool CheckRequest(const std::string& url);
    // The handle's own request type as a shared request; empty when it is
    // another type, after the error line.
    std::shared_ptr<AsyncHTTPRequest> Share(std::unique_ptr<IHTTPRequest> request) const;

    std::shared_ptr<AsyncHTTPConnectionPool> _pool;
    Endpoint _endpoint;
    bool _closed = false;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace network
