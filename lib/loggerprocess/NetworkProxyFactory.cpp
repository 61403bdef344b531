#include "loggerprocess/NetworkProxyFactory.h"

#include "qtplatform/KeychainTrust.h"

#include "macos/ProxiesForUrl.h"

#include <QNetworkProxy>

namespace loggerprocess {

NetworkProxyFactory::NetworkProxyFactory(std::shared_ptr<macos::IProxiesForUrl> system)
    : _system(system ? std::move(system) : macos::IProxiesForUrl::create()) {}

QList<QNetworkProxy> NetworkProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    const QString host = query.peerHostName();
    if (host == QLatin1String("127.0.0.1") || host.toLower() == QLatin1String("localhost")) {
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
    return _system.queryProxy(query);
}

void installNetworkSettings() {
    // Qt takes the factory over. It stands in for Qt's own reading of the
    // system configuration, which on this platform would read the
    // environment's proxy variables.
    QNetworkProxyFactory::setApplicationProxyFactory(new NetworkProxyFactory());
    trustKeychainCertificates();
}

}  // namespace loggerprocess
