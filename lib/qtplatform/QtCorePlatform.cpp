#include "qtplatform/QtCorePlatform.h"

#include "qtplatform/HttpQuery.h"
#include "qtplatform/KeychainTrust.h"
#include "qtplatform/LocalSocket.h"
#include "qtplatform/LocalSocketServer.h"
#include "qtplatform/LoggingCategories.h"
#include "qtplatform/Process.h"
#include "qtplatform/ProxyAuthenticator.h"
#include "qtplatform/QtCorePlatformPrivate.h"
#include "qtplatform/QtLogBridge.h"
#include "qtplatform/SystemProxyFactory.h"
#include "qtplatform/WebSocket.h"

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskScheduler.h"
#include "macos/ProxiesForUrl.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QtGlobal>

#include <type_traits>

namespace QtPlatform {
std::atomic<bool> instantiated{false};
}  // namespace QtPlatform

namespace {

constexpr int kStopTimeoutMs = 5000;

// The factories' deleter: the object's handlers are reset on the calling
// thread, so nothing reaches the caller any more, and the object itself is
// deleted on the Qt thread, where it lives, or here once that thread is over.
template <typename Interface, typename Concrete>
AdapterObjectPtr<Interface> deletedOnQtThread(Concrete* object, std::shared_ptr<QtThreadDeletion> deletion) {
    return AdapterObjectPtr<Interface>(object, [deletion = std::move(deletion)](Interface* pointer) {
        auto* concrete = dynamic_cast<Concrete*>(pointer);
        if (concrete == nullptr) {
            return;
        }
        if constexpr (!std::is_same_v<Interface, IProcess>) {
            concrete->resetEventHandlers();
        }
        deletion->release(concrete);
    });
}

// Qt's category for messages that name none ("default").
const QLoggingCategory& defaultCategory() {
    return *QLoggingCategory::defaultCategory();
}

}  // namespace

PlatformLogger::PlatformLogger() : logger(common::ILogger::create("QtPlatform")) {
    QtPlatform::setLogger(logger.get());
    QtPlatform::installMessageHandler();
}

PlatformLogger::~PlatformLogger() {
    QtPlatform::setLogger(nullptr);
}

QtCorePlatform::Private::Private(const std::shared_ptr<common::ITaskScheduler>& taskScheduler,
                                 common::credentialstorage::ICredentialStorage& credentialStorage,
                                 const std::string& applicationName)
    : scheduler(taskScheduler),
      httpQueryQueue(taskScheduler->getTaskQueue("QtCorePlatform::HttpQuery")),
      credentials(credentialStorage),
      systemProxies(macos::IProxiesForUrl::create()) {
    argumentBuffer.assign(applicationName.begin(), applicationName.end());
    argumentBuffer.push_back('\0');
    argumentVector[0] = argumentBuffer.data();
    // Qt's GLib dispatcher would run the creating thread on GLib's default
    // context, whose wake-up descriptor is never released; Qt's own Unix
    // dispatcher releases everything with the application object.
    qputenv("QT_NO_GLIB", "1");
    application = std::make_unique<QCoreApplication>(argumentCount, argumentVector);
    // The adapter uses no Qt plugin. Without this the network access manager
    // loads the bearer plugins, which watch the system's network manager
    // over D-Bus from a thread that lives until the process ends.
    QCoreApplication::setLibraryPaths(QStringList());
}

QtCorePlatform::Private::~Private() {
    httpQueryQueue->finish([](bool&, common::ITaskQueue::TaskId) {}, true);
    application.reset();
    proxyAuthenticator.reset();
}

void QtCorePlatform::Private::start() {
    if (isRunning()) {
        qCWarning(lcMainThread) << "QtCorePlatform cannot be started more than once";
        return;
    }
    qCDebug(lcMainThread) << "starting";
    QThread::start(QThread::InheritPriority);
}

void QtCorePlatform::Private::stop() {
    stopped = true;
    QtPlatform::instantiated.store(false);
    if (isRunning()) {
        qCDebug(lcMainThread) << "stopping";
        // The Qt thread ends first: it deletes what it holds on its own
        // thread, and nothing can delete an object under an event delivered
        // here afterwards.
        quit();
        if (waitForStopped(kStopTimeoutMs)) {
            // The loop has returned; what remains is Qt's own end of the
            // thread (deferred deletes), which must be over before the thread
            // object goes.
            wait();
        } else {
            qCWarning(lcMainThread) << "failed to wait for stopped state, terminating";
            terminate();
            wait();
        }
    }
    deletion->stopAccepting();
    deletion->threadEnded();
    // What Qt posted to this thread (objects it moved here to be deleted,
    // calls to its own objects) is delivered before the application goes,
    // so that nothing of it is left behind.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    application.reset();
}

void QtCorePlatform::Private::loopEnded() {
    deletion->stopAccepting();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete qtThreadNetworkAccessManager;
    qtThreadNetworkAccessManager = nullptr;
}

void QtCorePlatform::Private::setupNetwork() {
    const auto taskScheduler = scheduler.lock();
    proxyAuthenticator =
        std::make_unique<ProxyAuthenticator>(credentials, taskScheduler->getTaskQueue("QtCorePlatform::ProxyAuthenticator"),
                                             systemProxies, QUrl(QString::fromLatin1(kProxyDiscoveryUrl)));
    proxyAuthenticator->updateHostInformation();
    proxyAuthenticator->loadStoredCredentials();
    qCDebug(lcMainThread) << "trusted certificates:" << trustKeychainCertificates();
}

QNetworkAccessManager& QtCorePlatform::Private::networkAccessManager() {
    Q_ASSERT(QThread::currentThread() == this);
    if (qtThreadNetworkAccessManager == nullptr) {
        qtThreadNetworkAccessManager = new QNetworkAccessManager();
        // The manager's own factory (it takes it over): the system's proxy
        // settings decide for every query, never Qt's process-wide choice.
        qtThreadNetworkAccessManager->setProxyFactory(
            new SystemProxyFactory(systemProxies, SystemProxyFactory::Loopback::Direct));
        QObject::connect(
            qtThreadNetworkAccessManager, &QNetworkAccessManager::proxyAuthenticationRequired,
            qtThreadNetworkAccessManager,
            [this](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                onProxyAuthenticationRequired(proxy, authenticator);
            },
            Qt::DirectConnection);
    }
    return *qtThreadNetworkAccessManager;
}

void QtCorePlatform::Private::onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator) {
    if (proxyAuthenticator->answerChallenge(proxy, *authenticator, defaultCategory) !=
        ProxyAuthenticator::Challenge::NeedsUser) {
        return;
    }
    IQtNetworkPlugin::ProxyCredentialsRequestedHandler handler;
    {
        std::lock_guard<std::mutex> lock(requestedHandlerMutex);
        handler = requestedHandler;
    }
    if (!handler) {
        qWarning() << "Cannot call the ui for proxy credentials";
        return;
    }
    proxyAuthenticator->requestingCredentials();
    handler(proxyAuthenticator->host().toStdString() + " : " + std::to_string(proxyAuthenticator->port()));
}

QtCorePlatform::QtCorePlatform(const std::shared_ptr<common::ITaskScheduler>& scheduler,
                               common::credentialstorage::ICredentialStorage& credentials,
                               const std::string& applicationName) {
    // Checked before anything is built, so that a refused second platform
    // never makes a second Qt application object.
    if (QtPlatform::instantiated.exchange(true)) {
        qFatal("QtCorePlatform can only have one instance at a time and it's already instantiated");
    }
    _d = std::make_unique<Private>(scheduler, credentials, applicationName);
    _d->start();
}

QtCorePlatform::~QtCorePlatform() {
    if (!_d->stopped) {
        stopQtPlatform();
    }
}

void QtCorePlatform::stopQtPlatform() {
    _d->stop();
}

AdapterObjectPtr<ILocalSocket> QtCorePlatform::createLocalSocket() const {
    return deletedOnQtThread<ILocalSocket>(new LocalSocket(_d.get()), _d->deletion);
}

AdapterObjectPtr<ILocalSocketServer> QtCorePlatform::createLocalSocketServer(const std::string& name) const {
    return deletedOnQtThread<ILocalSocketServer>(new LocalSocketServer(_d.get(), name), _d->deletion);
}

void QtCorePlatform::setMetricsCollector(std::weak_ptr<common::metrics::IMetricsCollector> collector) {
    _d->metricsCollector = std::move(collector);
}

AdapterObjectPtr<IHttpQuery> QtCorePlatform::createQuery() const {
    if (!_d->proxyAuthenticator) {
        _d->setupNetwork();
    }
    Private* platform = _d.get();
    auto* query =
        new HttpQuery(platform, [platform]() -> QNetworkAccessManager& { return platform->networkAccessManager(); },
                      *platform->proxyAuthenticator, *platform->httpQueryQueue);
    return deletedOnQtThread<IHttpQuery>(query, _d->deletion);
}

AdapterObjectPtr<IWebSocket> QtCorePlatform::createWebSocket() const {
    if (!_d->proxyAuthenticator) {
        _d->setupNetwork();
    }
    auto* socket = new WebSocket(_d.get(), *_d->proxyAuthenticator,
                                 _d->scheduler.lock()->getTaskQueue("QtCorePlatform::WebSocket"), _d->metricsCollector);
    return deletedOnQtThread<IWebSocket>(socket, _d->deletion);
}

void QtCorePlatform::setProxyCredentialsAcceptedHandler(ProxyCredentialsAcceptedHandler handler) {
    if (!_d->proxyAuthenticator) {
        _d->setupNetwork();
    }
    _d->proxyAuthenticator->setCredentialsAcceptedHandler(
        [handler = std::move(handler)](const QString& host, std::uint16_t port, const QString& user,
                                       const QString& password) {
            handler(host.toStdString(), port, user.toStdString(), password.toStdString());
        });
}

void QtCorePlatform::setProxyCredentialsRequestedHandler(ProxyCredentialsRequestedHandler handler) {
    std::lock_guard<std::mutex> lock(_d->requestedHandlerMutex);
    _d->requestedHandler = std::move(handler);
}

AdapterObjectPtr<IProcess> QtCorePlatform::createProcessController(IProcess::ProcessType type,
                                                                   const std::wstring& program,
                                                                   const std::wstring& workingDirectory,
                                                                   const std::vector<std::wstring>& arguments) const {
    return deletedOnQtThread<IProcess>(new Process(_d.get(), type, program, workingDirectory, arguments), _d->deletion);
}

std::unique_ptr<QtCorePlatform> createQtCorePlatform(const std::shared_ptr<common::ITaskScheduler>& scheduler,
                                                     common::credentialstorage::ICredentialStorage& credentials,
                                                     const std::string& applicationName, const std::string&) {
    return std::make_unique<QtCorePlatform>(scheduler, credentials, applicationName);
}
