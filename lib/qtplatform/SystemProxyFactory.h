#pragma once

#include <QNetworkProxyFactory>

#include <memory>

namespace macos {
class IProxiesForUrl;
}  // namespace macos

// Qt's proxy factory over the system's proxy settings: each query gets the
// proxies the system names for its URL, and a direct connection when it
// names none. It stands in for Qt's own use of the system configuration,
// which on this platform would read the environment.
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    explicit SystemProxyFactory(std::shared_ptr<macos::IProxiesForUrl> system);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

private:
    std::shared_ptr<macos::IProxiesForUrl> _system;
};
