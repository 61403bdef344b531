/*
 * Keeps one proxy address, one user name and password, and a state that decides whether they may
 * be offered when a proxy demands them. A challenge moves usable credentials to StoredTried; a
 * later success through the same proxy moves them to Accepted and queues the accepted handler,
 * while another challenge before that sends the caller to the user. Storing or loading credentials
 * makes them available again. The fields share one recursive mutex, because methods that hold it
 * call others that lock it too.
 */
#include "qtplatform/ProxyAuthenticator.h"

#include "qtplatform/LoggingCategories.h"
#include "qtplatform/SystemProxyFactory.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/scheduler/ITaskQueue.h"

#include <QAuthenticator>

using Lock = std::lock_guard<std::recursive_mutex>;

// Starts with no proxy, no credentials and state None. Neither the system nor the storage is asked
// here; updateHostInformation and loadStoredCredentials do that when called.
ProxyAuthenticator::ProxyAuthenticator(common::credentialstorage::ICredentialStorage& storage,
                                       std::unique_ptr<common::ITaskQueue> queue,
                                       std::shared_ptr<macos::IProxiesForUrl> systemProxies, QUrl discoveryUrl)
    : _storage(storage),
      _queue(std::move(queue)),
      _systemProxies(std::move(systemProxies)),
      _discoveryUrl(std::move(discoveryUrl)) {}

ProxyAuthenticator::~ProxyAuthenticator() {
    // Queued tasks hold a bare this, so the queue is finished while the mutex and the fields they
    // read still exist.
    _queue->finish([](bool&, common::ITaskQueue::TaskId) {}, true);
}

void ProxyAuthenticator::setHostInformation(const QString& host, std::uint16_t port) {
    Lock lock(_mutex);
    _host = host;
    _port = port;
}

bool ProxyAuthenticator::isProxyEnabled() const {
    Lock lock(_mutex);
    return !_host.isEmpty() && _port != 0;
}

void ProxyAuthenticator::setCredentials(const QString& user, const QString& password) {
    // Saved before the lock is taken, so other threads can read the fields while the storage
    // works. A failed save does not stop the new credentials from being used in memory.
    if (!_storage.saveCredentials(common::credentialstorage::kProxyCredentialsLabel, user.toStdWString(),
                                  password.toStdWString())) {
        qCWarning(lcProxyAuthenticator) << "failed to store credentials, only in-memory storage is available";
    }
    Lock lock(_mutex);
    _username = user;
    _password = password;
    // Also ends a Requested state, so the next challenge is answered from memory instead of being
    // turned away.
    _state = CredentialState::Available;
    qCDebug(lcProxyAuthenticator) << "new credentials have been set";
}

QString ProxyAuthenticator::username() const {
    Lock lock(_mutex);
    return _username;
}

QString ProxyAuthenticator::password() const {
    Lock lock(_mutex);
    return _password;
}

QString ProxyAuthenticator::host() const {
    Lock lock(_mutex);
    return _host;
}

std::uint16_t ProxyAuthenticator::port() const {
    Lock lock(_mutex);
    return _port;
}

ProxyAuthenticator::CredentialState ProxyAuthenticator::state() const {
    Lock lock(_mutex);
    return _state;
}

void ProxyAuthenticator::requestingCredentials() {
    Lock lock(_mutex);
    if (_state != CredentialState::Requested) {
        _state = CredentialState::Requested;
        qCDebug(lcProxyAuthenticator) << "requesting credentials";
    }
}

void ProxyAuthenticator::credentialsTried() {
    Lock lock(_mutex);
    if (_state != CredentialState::StoredTried) {
        // From here canUseCachedCredentials is false, so a proxy that rejects the credentials and
        // asks again is not given the same ones in a loop.
        _state = CredentialState::StoredTried;
        qCDebug(lcProxyAuthenticator) << "stored credentials have been tried";
    }
}

void ProxyAuthenticator::credentialsAccepted() {
    Lock lock(_mutex);
    // Success after an offer, or while the user is being asked: a request
    // went through, so the question is over. A user who dismissed it would
    // otherwise leave every later challenge of the process unanswered.
    if (_state != CredentialState::StoredTried && _state != CredentialState::Requested) {
        // From None, Available or Accepted nothing changes, so a run of successful requests after
        // one offer queues the handler once.
        return;
    }
    _state = CredentialState::Accepted;
    if (_acceptedHandler) {
        qCDebug(lcProxyAuthenticator) << "credentials accepted handler have been invoked";
        _queue->push(
            [this](bool&, common::ITaskQueue::TaskId) {
                AcceptedHandler handler;
                QString host, user, password;
                std::uint16_t port = 0;
                {
                    Lock lock(_mutex);
                    // Copied when the task runs, not when it was queued, so a handler or password
                    // replaced in between is the one used. The lock is released before the call,
                    // so a slow handler does not block other threads.
                    handler = _acceptedHandler;
                    host = _host;
                    port = _port;
                    user = _username;
                    password = _password;
                }
                if (handler) {
                    handler(host, port, user, password);
                }
            },
            0, common::ITaskQueue::TaskPriority::Normal);
    }
    qCDebug(lcProxyAuthenticator) << "stored credentials have been accepted";
}

void ProxyAuthenticator::requestSucceeded(const QUrl& url) {
    // The proxy the request took: the first of those the system names for its
    // URL, as the network access manager's factory chose it.
    const QList<QNetworkProxy> proxies = proxiesFor(url);
    // A direct connection has an empty host name and port 0, which would equal the fields below
    // while no proxy is known and count as a success through it.
    if (proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy ||
        proxies.first().type() == QNetworkProxy::DefaultProxy) {
        return;
    }
    Lock lock(_mutex);
    if (proxies.first().hostName() == _host && proxies.first().port() == _port) {
        credentialsAccepted();
    }
}

// Touches no field the mutex guards, so it can be called with or without the lock.
QList<QNetworkProxy> ProxyAuthenticator::proxiesFor(const QUrl& url) const {
    SystemProxyFactory system(_systemProxies, SystemProxyFactory::Loopback::Direct);
    return system.queryProxy(QNetworkProxyQuery(url));
}

QNetworkProxy ProxyAuthenticator::proxyFor(const QUrl& url) const {
    const QList<QNetworkProxy> proxies = proxiesFor(url);
    if (proxies.isEmpty() || proxies.first().type() == QNetworkProxy::DefaultProxy) {
        // Named, so that nothing of Qt's own falls back on the environment.
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    return proxies.first();
}

bool ProxyAuthenticator::isRequestingCredentials() const {
    Lock lock(_mutex);
    return _state == CredentialState::Requested;
}

bool ProxyAuthenticator::canUseCachedCredentials() const {
    Lock lock(_mutex);
    return _state == CredentialState::Available || _state == CredentialState::Accepted;
}

void ProxyAuthenticator::setCredentialsAcceptedHandler(AcceptedHandler handler) {
    Lock lock(_mutex);
    _acceptedHandler = std::move(handler);
}

void ProxyAuthenticator::loadStoredCredentials() {
    std::wstring user, password;
    if (!_storage.loadCredentials(common::credentialstorage::kProxyCredentialsLabel, user, password)) {
        qCWarning(lcProxyAuthenticator) << "Stored credentials cannot be loaded";
        // The state stays as it was; if that is None, the first challenge yields NeedsUser.
        return;
    }
    qCDebug(lcProxyAuthenticator) << "Stored credentials are successfully loaded";
    Lock lock(_mutex);
    _username = QString::fromStdWString(user);
    _password = QString::fromStdWString(password);
    _state = CredentialState::Available;
}

void ProxyAuthenticator::updateHostInformation() {
    Lock lock(_mutex);
    // A host without a port, or the reverse, counts as unknown, and both are then replaced
    // together.
    if (_host.isEmpty() || _port == 0) {
        const QList<QNetworkProxy> proxies = proxiesFor(_discoveryUrl);
        for (const QNetworkProxy& proxy : proxies) {
            if (proxy.type() == QNetworkProxy::NoProxy) {
                // Direct entries are passed over: for a list of direct, then a proxy on port 3128,
                // the proxy on 3128 is taken.
                continue;
            }
            _host = proxy.hostName();
            _port = proxy.port();
            qCDebug(lcProxyAuthenticator) << "System proxy has been successfully set";
            if (proxies.size() >= 2) {
                qCWarning(lcProxyAuthenticator) << "Diagnostic Proxy Trace: More than 1 proxy server is available";
            }
            break;
        }
    }
    if (_host.isEmpty()) {
        return;
    }
    if (_port != 0) {
        qCDebug(lcProxyAuthenticator) << "Updated proxy host information!";
    }
}

// With Available credentials, a first challenge returns Offered and a second, with no success
// between, NeedsUser. Once the caller has then called requestingCredentials, a third returns
// AlreadyRequested.
ProxyAuthenticator::Challenge ProxyAuthenticator::answerChallenge(const QNetworkProxy& proxy,
                                                                  QAuthenticator& authenticator,
                                                                  const QLoggingCategory& (*category)()) {
    qCInfo(category).noquote().nospace() << " proxy authentication required for " << proxy.hostName() << ":"
                                         << proxy.port();
    Lock lock(_mutex);
    // Checked before the proxy is recorded, so the host and port stay those the user is being
    // asked about.
    if (isRequestingCredentials()) {
        qCInfo(category) << "proxy credentials already requested";
        return Challenge::AlreadyRequested;
    }
    // Recorded even when there is nothing to offer, since the caller reads host and port back to
    // tell the user which proxy asks.
    setHostInformation(proxy.hostName(), proxy.port());
    if (!canUseCachedCredentials()) {
        return Challenge::NeedsUser;
    }
    qCInfo(category) << "trying to authenticate with cached credentials";
    authenticator.setUser(_username);
    authenticator.setPassword(_password);
    credentialsTried();
    return Challenge::Offered;
}
