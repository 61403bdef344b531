#pragma once

#include "network/connectivity/SocketSignals.h"
#include "network/url/URL.h"

#include <memory>
#include <string>

namespace network {

// The transport's one source of which proxy a connection goes through, the
// credentials for it, and whether the network can be reached at all. One per
// network factory, shared by everything it makes.
class INetworkConnectivity {
public:
    // The platform's object: the system's HTTPS proxy and its stored
    // credentials as they are now, and reachability followed for its life.
    static std::shared_ptr<INetworkConnectivity> Create();

    virtual ~INetworkConnectivity() = default;

    // Tells the platform that data moved; dropped while disabled.
    virtual void NotifyDataTransfer() = 0;
    // False while disabled, else the platform's verdict.
    virtual bool IsNetworkReachable() = 0;
    virtual void DisableNetworkConnectivity(bool disable) = 0;
    // No effect: there is no automatic proxy configuration.
    virtual void SetAutomaticProxyEnabled(bool enable) = 0;
    // A proxy for every URL while its host is not empty; an empty host
    // brings the system's proxy back.
    virtual void SetProxy(const URL& proxy) = 0;
    virtual void SetProxyCredentials(const std::string& user, const std::string& password) = 0;
    virtual void GetProxyCredentials(std::string& user, std::string& password) = 0;
    // The proxy for a URL (the URL is not examined): the set proxy, else the
    // configured one. An empty host means a direct connection.
    virtual URL GetProxyForURL(const std::string& url) = 0;
    virtual SocketSignals& GetSocketSignals() = 0;
    virtual URL GetConfiguredProxyForURL(const std::string& url) = 0;

protected:
    virtual void NotifyDataTransferImpl() = 0;
    virtual bool IsNetworkReachableImpl() = 0;
};

}  // namespace network
