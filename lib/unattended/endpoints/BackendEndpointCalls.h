#pragma once

#include "unattended/endpoints/IBackendEndpointCalls.h"

#include "qtplatform/AdapterObjectPtr.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class IHttpQuery;
class IQtNetworkPlugin;

namespace common {
class ILogger;
}  // namespace common

namespace extension {
class IEnvironment;
}  // namespace extension

namespace quillon::unattended {

class IUserInterfaceController;

// The two REST questions as GET queries of the Qt platform adapter:
//   <base>/Unattended/api/v1/GetAppletDownloadParam?[pincode=<PIN>&]platform=mac
//   <base>/Unattended/api/v1/GetUnattendedUpdateParam?version=<ours>&platform=mac
// Each started request is kept under its number until its reply has been
// handled, and answered through its own callback; any number may be in
// flight. Destroying the object drops them all without a callback.
class BackendEndpointCalls final : public IBackendEndpointCalls {
public:
    // Subscribes to the IPC controller for its whole life. The UI agent side
    // names the agent's role, the only sender of proxy credentials.
    BackendEndpointCalls(std::string baseUrl, std::shared_ptr<extension::IEnvironment> environment,
                         const IQtNetworkPlugin& platform, interprocess::IIpcController& ipcController,
                         std::shared_ptr<IUserInterfaceController> userInterface,
                         std::unique_ptr<common::ILogger> logger);
    ~BackendEndpointCalls() override;
    BackendEndpointCalls(const BackendEndpointCalls&) = delete;
    BackendEndpointCalls& operator=(const BackendEndpointCalls&) = delete;

    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;

    bool requestAppletDownloadParam(const std::string& pinCode, AppletCallback callback) override;
    bool requestUnattendedUpdateParams(UpdateCallback callback) override;

    // Requests started and not yet handled.
    std::size_t pendingCount() const { return _pendingQueries.size(); }

private:
    using RequestNumber = std::int32_t;

    struct Pending {
        AdapterObjectPtr<IHttpQuery> query;
        // Set once the caller has heard the outcome, so that it hears it once.
        bool answered = false;
    };

    // The new query, in the table under the number it returns; not started.
    RequestNumber addQuery(const std::string& url);
    void start(RequestNumber number);
    Pending* pending(RequestNumber number);
    // The request, marked as answered, when its caller has not heard of it
    // yet; null otherwise.
    Pending* takeAnswer(RequestNumber number);
    void remove(RequestNumber number);

    void onAppletFailed(RequestNumber number, const std::string& shownUrl, const std::string& error,
                        const AppletCallback& callback);
    void onAppletReply(RequestNumber number, const AppletCallback& callback);
    void onUpdateFailed(RequestNumber number, const std::string& url, const std::string& error,
                        const UpdateCallback& callback);
    void onUpdateReply(RequestNumber number, const UpdateCallback& callback);

    const std::string _baseUrl;
    std::shared_ptr<extension::IEnvironment> _environment;
    const IQtNetworkPlugin& _platform;
    interprocess::IIpcController& _ipcController;
    std::shared_ptr<IUserInterfaceController> _userInterface;
    std::unique_ptr<common::ILogger> _logger;
    RequestNumber _requestCounter = 0;
    std::map<RequestNumber, Pending> _pendingQueries;
};

}  // namespace quillon::unattended
