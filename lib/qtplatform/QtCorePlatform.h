#pragma once

#include "qtplatform/IQtNetworkPlugin.h"
#include "qtplatform/IQtPlatform.h"
#include "qtplatform/IQtProcessPlugin.h"

#include <memory>
#include <string>

namespace common {
class ITaskScheduler;
namespace credentialstorage {
class ICredentialStorage;
}  // namespace credentialstorage
}  // namespace common

// The Qt platform adapter of a process: the Qt application object, the Qt
// thread with its event loop on which every adapter object lives, and the
// factories of those objects. One per process at a time; all its operations
// are called from the thread that runs the task scheduler. Adapter objects it
// made must be released before it stops.
//
// The network side (the network access manager, the proxy authenticator and
// the trust of TLS connections) is set up on first use: the proxy comes from
// the application or the system settings, the trusted certificates from the
// system's keychains.
class QtCorePlatform : public IQtPlatform, public IQtNetworkPlugin, public IQtProcessPlugin {
public:
    // Use createQtCorePlatform.
    QtCorePlatform(const std::shared_ptr<common::ITaskScheduler>& scheduler,
                   common::credentialstorage::ICredentialStorage& credentials, const std::string& applicationName);
    ~QtCorePlatform() override;
    QtCorePlatform(const QtCorePlatform&) = delete;
    QtCorePlatform& operator=(const QtCorePlatform&) = delete;

    AdapterObjectPtr<ILocalSocket> createLocalSocket() const override;
    AdapterObjectPtr<ILocalSocketServer> createLocalSocketServer(const std::string& name) const override;
    void setMetricsCollector(std::weak_ptr<common::metrics::IMetricsCollector> collector) override;
    AdapterObjectPtr<IHttpQuery> createQuery() const override;
    AdapterObjectPtr<IWebSocket> createWebSocket() const override;
    void setProxyCredentialsAcceptedHandler(ProxyCredentialsAcceptedHandler handler) override;
    void setProxyCredentialsRequestedHandler(ProxyCredentialsRequestedHandler handler) override;
    AdapterObjectPtr<IProcess> createProcessController(IProcess::ProcessType type, const std::wstring& program,
                                                       const std::wstring& workingDirectory,
                                                       const std::vector<std::wstring>& arguments) const override;

    // Ends the Qt thread (within 5 seconds, by force after that) and deletes
    // the Qt application object. The factories must not be used afterwards;
    // destruction does not stop a second time.
    void stopQtPlatform();

    class Private;

private:
    std::unique_ptr<Private> _d;
};

// A second platform while one exists ends the process with a fatal message.
// The application name becomes the Qt application's argument zero; the
// language is not used. The credential storage must outlive the platform.
std::unique_ptr<QtCorePlatform> createQtCorePlatform(const std::shared_ptr<common::ITaskScheduler>& scheduler,
                                                     common::credentialstorage::ICredentialStorage& credentials,
                                                     const std::string& applicationName,
                                                     const std::string& language);
