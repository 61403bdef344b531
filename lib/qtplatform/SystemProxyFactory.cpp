#include "qtplatform/SystemProxyFactory.h"

#include "macos/ProxiesForUrl.h"

SystemProxyFactory::SystemProxyFactory(std::shared_ptr<macos::IProxiesForUrl> system) : _system(std::move(system)) {}

QList<QNetworkProxy> SystemProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    QList<QNetworkProxy> proxies;
    for (const macos::ProxyForUrl& proxy : _system->proxiesForUrl(query.url().toString().toStdString())) {
        switch (proxy.type) {
            case macos::ProxyType::None: proxies << QNetworkProxy(QNetworkProxy::NoProxy); break;
            case macos::ProxyType::HTTP:
            case macos::ProxyType::HTTPS:
                proxies << QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(proxy.host), proxy.port);
                break;
            case macos::ProxyType::SOCKS:
                proxies << QNetworkProxy(QNetworkProxy::Socks5Proxy, QString::fromStdString(proxy.host), proxy.port);
                break;
        }
    }
    if (proxies.isEmpty()) {
        proxies << QNetworkProxy(QNetworkProxy::NoProxy);
    }
    return proxies;
}
