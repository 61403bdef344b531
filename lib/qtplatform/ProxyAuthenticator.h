#pragma once

#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QAuthenticator;

namespace common {
class ITaskQueue;
namespace credentialstorage {
class ICredentialStorage;
}  // namespace credentialstorage
}  // namespace common

namespace macos {
class IProxiesForUrl;
}  // namespace macos

// The platform's one memory of the proxy and its credentials: which proxy the
// Qt network classes go through, the proxy user name and password (in memory
// and in the credential storage), and whether credentials are missing, being
// asked for, available, offered to the proxy or accepted. HTTP queries and
// web sockets share it; the Qt thread and the creating thread both use it.
class ProxyAuthenticator {
public:
    enum class CredentialState : std::int32_t {
        None = 0,
        // The user is being asked.
        Requested = 1,
        // Loaded or set, and not offered to the proxy since.
        Available = 2,
        // Offered to the proxy, no success seen since.
        StoredTried = 3,
        // Traffic went through the proxy with the offered credentials.
        Accepted = 4,
    };

    // What a proxy's challenge got.
    enum class Challenge {
        // Nothing: the user is being asked already.
        AlreadyRequested,
        // The credentials in memory were filled in.
        Offered,
        // Nothing: there are no credentials to offer, the user must be asked.
        NeedsUser,
    };

    using AcceptedHandler =
        std::function<void(const QString& host, std::uint16_t port, const QString& user, const QString& password)>;

    // Proxy discovery asks the system for the proxies of discoveryUrl, any
    // stable public HTTPS address.
    ProxyAuthenticator(common::credentialstorage::ICredentialStorage& storage, std::unique_ptr<common::ITaskQueue> queue,
                       std::shared_ptr<macos::IProxiesForUrl> systemProxies, QUrl discoveryUrl);
    // No accepted-handler task runs after this.
    ~ProxyAuthenticator();
    ProxyAuthenticator(const ProxyAuthenticator&) = delete;
    ProxyAuthenticator& operator=(const ProxyAuthenticator&) = delete;

    void setHostInformation(const QString& host, std::uint16_t port);
    // A proxy host and a port are known.
    bool isProxyEnabled() const;
    // Kept in the storage (in memory only when it refuses) and available.
    void setCredentials(const QString& user, const QString& password);
    QString username() const;
    QString password() const;
    QString host() const;
    std::uint16_t port() const;
    CredentialState state() const;

    void requestingCredentials();
    void credentialsTried();
    // A request worked after an offer or while the user was being asked:
    // accepted, and the accepted handler is told, on the creating thread,
    // with the credentials in memory when it runs.
    void credentialsAccepted();
    // A request to the URL succeeded: the credentials are accepted when it
    // went through the proxy that asked for them.
    void requestSucceeded(const QUrl& url);
    bool isRequestingCredentials() const;
    bool canUseCachedCredentials() const;

    void setCredentialsAcceptedHandler(AcceptedHandler handler);
    void loadStoredCredentials();
    // The system's proxy for the discovery address, when none is known yet.
    // Only the system's proxy settings count: nothing of Qt's process-wide
    // proxy choice (nor the environment it may read) is looked at or set.
    void updateHostInformation();
    // The proxies the system names for the URL, in order; a direct connection
    // when it names none.
    QList<QNetworkProxy> proxiesFor(const QUrl& url) const;
    // What a connection to the URL goes through: the first of those, an
    // explicitly direct connection when there are none.
    QNetworkProxy proxyFor(const QUrl& url) const;

    // The common part of answering a proxy's demand for credentials (on the
    // Qt thread, inside the demand), logged in the category: records the
    // proxy and fills in the cached credentials when there are any.
    Challenge answerChallenge(const QNetworkProxy& proxy, QAuthenticator& authenticator,
                              const QLoggingCategory& (*category)());

private:
    common::credentialstorage::ICredentialStorage& _storage;
    std::unique_ptr<common::ITaskQueue> _queue;
    std::shared_ptr<macos::IProxiesForUrl> _systemProxies;
    const QUrl _discoveryUrl;
    // The Qt thread and the creating thread read and write the fields; the
    // challenge takes several steps under it.
    mutable std::recursive_mutex _mutex;
    QString _host;
    std::uint16_t _port = 0;
    QString _username;
    QString _password;
    AcceptedHandler _acceptedHandler;
    CredentialState _state = CredentialState::None;
};
