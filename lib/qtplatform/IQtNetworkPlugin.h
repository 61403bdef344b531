#pragma once

#include "qtplatform/AdapterObjectPtr.h"
#include "qtplatform/IHttpQuery.h"
#include "qtplatform/IWebSocket.h"

#include <cstdint>
#include <functional>
#include <string>

// The adapter's network facility: HTTP queries and web sockets through the
// system's proxy, with the proxy credentials kept in the credential storage.
class IQtNetworkPlugin {
public:
    using ProxyCredentialsAcceptedHandler = std::function<void(const std::string& host, std::uint16_t port,
                                                               const std::string& user, const std::string& password)>;
    // Given "host : port" of the proxy that wants credentials.
    using ProxyCredentialsRequestedHandler = std::function<void(const std::string& proxy)>;

    virtual ~IQtNetworkPlugin() = default;

    virtual AdapterObjectPtr<IHttpQuery> createQuery() const = 0;
    virtual AdapterObjectPtr<IWebSocket> createWebSocket() const = 0;
    // Called as a task on the creating thread each time offered credentials
    // worked. Must not be empty.
    virtual void setProxyCredentialsAcceptedHandler(ProxyCredentialsAcceptedHandler handler) = 0;
    // Called on the adapter's Qt thread, inside an HTTP query's proxy
    // challenge, when the user has to be asked; post to act elsewhere.
    virtual void setProxyCredentialsRequestedHandler(ProxyCredentialsRequestedHandler handler) = 0;
};
