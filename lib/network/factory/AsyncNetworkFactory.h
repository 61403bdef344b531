#pragma once

#include "network/factory/INetworkFactory.h"

#include <memory>

namespace network {

class AsyncHTTPConnectionPool;
class AsyncService;
class AsyncSSLContext;

// The factory of the asynchronous network layer on one service: it owns the
// TLS context (default configuration), the platform's connectivity object,
// the cookie store and the HTTP connection pool built on them. Constructor
// failures of those members propagate.
class AsyncNetworkFactory final : public INetworkFactory {
public:
    explicit AsyncNetworkFactory(std::shared_ptr<AsyncService> service);
    // Members go in reverse order of declaration: pool, cookies,
    // connectivity, TLS, service.
    ~AsyncNetworkFactory() override;
    AsyncNetworkFactory(const AsyncNetworkFactory&) = delete;
    AsyncNetworkFactory& operator=(const AsyncNetworkFactory&) = delete;

    std::shared_ptr<ITCPSocket> CreateTCPSocket() override;
    std::shared_ptr<IHTTPConnection> CreateHTTPConnection() override;
    std::shared_ptr<IWebSocket> CreateWebSocket() override;
    std::shared_ptr<INetworkConnectivity> GetNetworkConnectivity() override;
    std::shared_ptr<HTTPCookieStore> GetCookieStore() override;

private:
    std::shared_ptr<AsyncService> _service;
    std::shared_ptr<AsyncSSLContext> _context;
    std::shared_ptr<INetworkConnectivity> _connectivity;
    std::shared_ptr<HTTPCookieStore> _cookies;
    std::shared_ptr<AsyncHTTPConnectionPool> _pool;
};

}  // namespace network
