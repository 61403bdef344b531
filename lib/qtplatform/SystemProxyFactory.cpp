/*
 * Answers Qt's proxy queries by turning the entries the system returns for a URL into
 * QNetworkProxy objects, in the same order. The answer has at least one entry, since loopback
 * hosts in Direct mode and queries that yield no entry get NoProxy.
 */
#include "qtplatform/SystemProxyFactory.h"

#include "macos/ProxiesForUrl.h"

#include <QHostAddress>

SystemProxyFactory::SystemProxyFactory(std::shared_ptr<macos::IProxiesForUrl> system, Loopback loopback)
    : _system(std::move(system)), _loopback(loopback) {}

namespace {

bool isThisMachine(const QString& host) {
    QHostAddress address;
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.startsWith(QLatin1String("localhost."), Qt::CaseInsensitive) ||
           (address.setAddress(host) && address.isLoopback());
}

}  // namespace

QList<QNetworkProxy> SystemProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    QList<QNetworkProxy> proxies;
    if (_loopback == Loopback::Direct && isThisMachine(query.peerHostName())) {
        proxies << QNetworkProxy(QNetworkProxy::NoProxy);
        return proxies;
    }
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
    // Qt expects at least one element from queryProxy. A type without a case above adds nothing,
    // so a list of only such entries also ends here.
    if (proxies.isEmpty()) {
        proxies << QNetworkProxy(QNetworkProxy::NoProxy);
    }
    return proxies;
}
