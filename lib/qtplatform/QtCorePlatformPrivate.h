#pragma once

#include "qtplatform/MainThread.h"
#include "qtplatform/QtCorePlatform.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ProxyAuthenticator;
class QAuthenticator;
class QNetworkAccessManager;
class QNetworkProxy;

namespace common {
class ILogger;
class ITaskQueue;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace macos {
class IProxiesForUrl;
}  // namespace macos

// True from the construction of a platform until it is stopped or destroyed.
namespace QtPlatform {
extern std::atomic<bool> instantiated;
}  // namespace QtPlatform

// The platform's logger "QtPlatform", which receives every Qt message while
// the platform exists. A base of the private state, so that it is in place
// before the Qt thread object logs its first message.
class PlatformLogger {
public:
    PlatformLogger();
    ~PlatformLogger();
    PlatformLogger(const PlatformLogger&) = delete;
    PlatformLogger& operator=(const PlatformLogger&) = delete;

    std::unique_ptr<common::ILogger> logger;
};

// The platform's state; the object is also its Qt thread.
class QtCorePlatform::Private : public PlatformLogger, public MainThread {
public:
    Private(const std::shared_ptr<common::ITaskScheduler>& scheduler,
            common::credentialstorage::ICredentialStorage& credentials, const std::string& applicationName);
    ~Private() override;

    void start();
    void stop();

    // The network side, made once: the proxy authenticator with the proxy
    // found and the stored credentials loaded, the trusted certificates, and
    // the network access manager on the Qt thread.
    void setupNetworkAccessManager();
    // The network access manager's demand for proxy credentials, on the Qt
    // thread while the request waits.
    void onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);

    std::weak_ptr<common::ITaskScheduler> scheduler;
    // Where every HTTP query posts its results.
    std::unique_ptr<common::ITaskQueue> httpQueryQueue;
    std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector;
    common::credentialstorage::ICredentialStorage& credentials;
    // The Qt application keeps references to its argument count and vector,
    // so they are declared before it and outlive it.
    int argumentCount = 1;
    std::vector<char> argumentBuffer;
    char* argumentVector[2] = {nullptr, nullptr};
    std::unique_ptr<QCoreApplication> application;
    bool stopped = false;

    std::shared_ptr<macos::IProxiesForUrl> systemProxies;
    std::unique_ptr<ProxyAuthenticator> proxyAuthenticator;
    // Lives on the Qt thread, deleted there when the platform stops.
    QNetworkAccessManager* networkAccessManager = nullptr;
    // Set on the creating thread, called on the Qt thread.
    std::mutex requestedHandlerMutex;
    IQtNetworkPlugin::ProxyCredentialsRequestedHandler requestedHandler;
};

// Where proxy discovery asks the system for the proxies of HTTPS traffic.
inline constexpr const char* kProxyDiscoveryUrl = "https://example.com/";
