/*
 * Checks requests on the caller's side and passes them to the shared pool, which runs them.
 * SubmitRequest and TransferFile turn the request into a shared one, then call CheckRequest, which
 * binds the handle to an endpoint on first use and compares against it afterwards. A refusal calls
 * back before the method returns; an accepted request goes to the pool with a weak reference to
 * this handle. Cookie calls go straight to the pool's store.
 */
#include "network/http/pool/PoolConnectionHandle.h"

#include "common/logging/ILogger.h"
#include "network/cookies/HTTPCookieStore.h"
#include "network/http/AsyncHTTPRequest.h"
#include "network/http/pool/AsyncHTTPConnectionPool.h"

namespace network {

PoolConnectionHandle::PoolConnectionHandle(std::shared_ptr<AsyncHTTPConnectionPool> pool)
    : _pool(std::move(pool)), _logger(common::ILogger::create("PoolConnectionHandle")) {}

PoolConnectionHandle::~PoolConnectionHandle() = default;

void PoolConnectionHandle::SetKeepAlive(bool) {}

void PoolConnectionHandle::SetCookie(const std::string& setCookie) {
    _pool->GetCookieStore()->Set(setCookie);
}

void PoolConnectionHandle::DeleteCookie(const std::string& name) {
    _pool->GetCookieStore()->Delete(name);
}

std::unique_ptr<IHTTPRequest> PoolConnectionHandle::CreateRequest() {
    return std::make_unique<AsyncHTTPRequest>();
}

void PoolConnectionHandle::Submit(std::string url, Callback&& callback) {
    SubmitRequest(std::move(url), nullptr, std::move(callback));
}

void PoolConnectionHandle::SubmitRequest(std::string url, std::unique_ptr<IHTTPRequest> request,
                                         Callback&& callback) {
    // Stays empty when the caller gave no request, which stands for a plain GET.
    std::shared_ptr<AsyncHTTPRequest> shared;
    if (request) {
        // Converted before CheckRequest, so a request of a foreign type is refused without binding
        // the handle to its endpoint.
        shared = Share(std::move(request));
        if (!shared) {
            callback(HTTPStatusCode::NotIssued, nullptr);
            return;
        }
    }
    if (!CheckRequest(url)) {
        callback(HTTPStatusCode::NotIssued, nullptr);
        return;
    }
    _pool->SubmitRequest(weak_from_this(), _endpoint, std::move(url), std::move(shared), std::move(callback));
}

void PoolConnectionHandle::TransferFile(std::string url, std::string uploadPath, std::string downloadPath,
                                        std::unique_ptr<IHTTPRequest> request, Callback&& callback,
                                        ProgressCallback uploadProgress, ProgressCallback downloadProgress) {
    // A missing request is replaced by a new one here, so an empty result can only mean that Share
    // failed.
    std::shared_ptr<AsyncHTTPRequest> shared =
        request ? Share(std::move(request)) : std::make_shared<AsyncHTTPRequest>();
    if (!shared || !CheckRequest(url)) {
        callback(HTTPStatusCode::NotIssued, nullptr);
        return;
    }
    _pool->TransferFile(weak_from_this(), _endpoint, std::move(url), std::move(uploadPath), std::move(downloadPath),
                        std::move(shared), std::move(callback), std::move(uploadProgress),
                        std::move(downloadProgress));
}

void PoolConnectionHandle::Close() {
    _closed = true;
}

void PoolConnectionHandle::Abort() {
    _pool->Abort(weak_from_this(), _endpoint);
}

bool PoolConnectionHandle::SetOrCheckEndpoint(const std::string& url) {
    Endpoint endpoint = AsyncHTTPConnectionPool::ExtractEndpoint(url);
    // Bound means both a host and a port are set. Until then the URL's endpoint is taken over
    // without comparison.
    if (_endpoint.port != 0 && !_endpoint.host.empty()) {
        return endpoint == _endpoint;
    }
    _endpoint = std::move(endpoint);
    return true;
}

bool PoolConnectionHandle::CheckRequest(const std::string& url) {
    // Tested before the endpoint, so a closed handle is not bound by a late request.
    if (_closed) {
        _logger->warning("Pooled connection already closed.");
        return false;
    }
    if (!SetOrCheckEndpoint(url)) {
        _logger->warning("Pooled connection being recycled with different end-point.");
        return false;
    }
    return true;
}

std::shared_ptr<AsyncHTTPRequest> PoolConnectionHandle::Share(std::unique_ptr<IHTTPRequest> request) const {
    std::shared_ptr<AsyncHTTPRequest> shared = AsyncHTTPRequest::Share(std::move(request));
    if (!shared) {
        _logger->error("An HTTP request not made by CreateRequest cannot be sent.");
    }
    return shared;
}

}  // namespace network
