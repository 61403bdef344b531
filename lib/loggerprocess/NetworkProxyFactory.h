#pragma once

#include "qtplatform/SystemProxyFactory.h"

#include <QNetworkProxyFactory>

#include <memory>

namespace macos {
class IProxiesForUrl;
}

namespace loggerprocess {

// The logger process's proxy choice: a direct connection to the local
// machine named as "127.0.0.1" or "localhost" (in any case), the system's
// proxies for everything else, in the system's order.
class NetworkProxyFactory final : public QNetworkProxyFactory {
public:
    // Over the system's proxy settings unless another source is given.
    explicit NetworkProxyFactory(std::shared_ptr<macos::IProxiesForUrl> system = nullptr);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

private:
    SystemProxyFactory _system;
};

// The process's network settings: the proxy choice above for every
// connection, and TLS that trusts the keychain's certificates only. Called
// once at start-up, before the first request.
void installNetworkSettings();

}  // namespace loggerprocess
