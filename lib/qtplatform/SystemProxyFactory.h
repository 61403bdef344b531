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
    enum class Loopback {
        // Every URL is put to the system.
        AsTheSystemSays,
        // This machine's own names and addresses ("localhost", 127/8, ::1)
        // are reached directly, as Qt's process-wide choice has it (a factory
        // of a network access manager, or a proxy set on a socket, is taken
        // without that rule).
        Direct,
    };

    explicit SystemProxyFactory(std::shared_ptr<macos::IProxiesForUrl> system,
                                Loopback loopback = Loopback::AsTheSystemSays);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

private:
    std::shared_ptr<macos::IProxiesForUrl> _system;
    Loopback _loopback;
};
