#pragma once

#include <memory>

namespace network {

class HTTPCookieStore;
class IHTTPConnection;
class INetworkConnectivity;
class ITCPSocket;
class IWebSocket;

// Makes the sockets, HTTP connections and web sockets of a process, all on
// the one TLS context, connectivity object and event loop of the factory.
// Every Create makes a new object that the factory keeps no reference to.
class INetworkFactory {
public:
    virtual ~INetworkFactory() = default;

    virtual std::shared_ptr<ITCPSocket> CreateTCPSocket() = 0;
    // A handle of the process's one connection pool; every handle shares its
    // connections and its cookie store.
    virtual std::shared_ptr<IHTTPConnection> CreateHTTPConnection() = 0;
    virtual std::shared_ptr<IWebSocket> CreateWebSocket() = 0;
    virtual std::shared_ptr<INetworkConnectivity> GetNetworkConnectivity() = 0;
    // The cookies of the HTTP connections (sockets and web sockets have none).
    virtual std::shared_ptr<HTTPCookieStore> GetCookieStore() = 0;
};

}  // namespace network
