/*
 * Hands out sockets, web sockets and HTTP connections that share one service, TLS context and
 * connectivity object. TCP sockets and web sockets are built anew on each call, while HTTP
 * connections are handles from a single pool, which is also given the cookie store.
 */
#include "network/factory/AsyncNetworkFactory.h"

#include "network/connectivity/INetworkConnectivity.h"
#include "network/cookies/HTTPCookieStore.h"
#include "network/http/pool/AsyncHTTPConnectionPool.h"
#include "network/http/pool/PoolConnectionHandle.h"
#include "network/socket/AsyncTCPSocket.h"
#include "network/tls/AsyncSSLContext.h"
#include "network/websocket/AsyncWebSocket.h"

namespace network {

// The parameter is moved from first, so the pool must be given the member _service, not service.
// The pool comes last because it takes the four members before it.
AsyncNetworkFactory::AsyncNetworkFactory(std::shared_ptr<AsyncService> service)
    : _service(std::move(service)),
      _context(std::make_shared<AsyncSSLContext>()),
      _connectivity(INetworkConnectivity::Create()),
      _cookies(std::make_shared<HTTPCookieStore>()),
      _pool(AsyncHTTPConnectionPool::create(_service, _context, _connectivity, _cookies)) {}

AsyncNetworkFactory::~AsyncNetworkFactory() = default;

std::shared_ptr<ITCPSocket> AsyncNetworkFactory::CreateTCPSocket() {
    return std::make_shared<AsyncTCPSocket>(_service, _context, _connectivity);
}

std::shared_ptr<IHTTPConnection> AsyncNetworkFactory::CreateHTTPConnection() {
    return _pool->CreateConnectionHandle();
}

std::shared_ptr<IWebSocket> AsyncNetworkFactory::CreateWebSocket() {
    return std::make_shared<AsyncWebSocket>(_service, _context, _connectivity);
}

std::shared_ptr<INetworkConnectivity> AsyncNetworkFactory::GetNetworkConnectivity() {
    return _connectivity;
}

// The same store the pool was given, not a copy.
std::shared_ptr<HTTPCookieStore> AsyncNetworkFactory::GetCookieStore() {
    return _cookies;
}

}  // namespace network
