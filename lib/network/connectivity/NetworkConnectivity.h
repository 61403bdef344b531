#pragma once

#include "network/connectivity/INetworkConnectivity.h"

#include <atomic>
#include <mutex>

namespace network {

// What every platform shares: an explicitly set proxy, the proxy
// credentials, the disable switch and the socket signals. Without a platform
// the network is always reachable and no proxy is configured.
class NetworkConnectivity : public INetworkConnectivity {
public:
    void NotifyDataTransfer() override;
    bool IsNetworkReachable() override;
    void DisableNetworkConnectivity(bool disable) override;
    void SetAutomaticProxyEnabled(bool enable) override;
    void SetProxy(const URL& proxy) override;
    void SetProxyCredentials(const std::string& user, const std::string& password) override;
    void GetProxyCredentials(std::string& user, std::string& password) override;
    URL GetProxyForURL(const std::string& url) override;
    SocketSignals& GetSocketSignals() override;
    URL GetConfiguredProxyForURL(const std::string& url) override;

protected:
    void NotifyDataTransferImpl() override;
    bool IsNetworkReachableImpl() override;

private:
    std::atomic<bool> _disabled{false};
    SocketSignals _signals;
    // The proxy and the credentials may be set from another thread than the
    // one whose sockets read them.
    std::mutex _mutex;
    URL _proxy;
    std::string _proxyUser;
    std::string _proxyPassword;  // a secret: never logged
};

}  // namespace network
