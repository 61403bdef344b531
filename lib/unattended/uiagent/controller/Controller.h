#pragma once

#include "unattended/uiagent/controller/IController.h"

#include "common/helper/CallbackGuard.h"

#include <memory>

namespace common {
class ILogger;
}  // namespace common

namespace quillon::unattended {

class Controller final : public IController, public IViewDelegate {
public:
    // Becomes the provider's view delegate, and its status-bar view's.
    explicit Controller(IUnattendedUiProvider& provider);
    // Clears both copies of the view delegate, so that no action of the user
    // reaches a controller that has gone.
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    bool dispatchIpcMessage(const interprocess::IpcMessage& message) override;
    bool dispatchSynchronousIpcMessage(const interprocess::IpcMessage& message) override;
    void daemonConnectionChanged(bool connected) override;

    void onViewStoreAutologonCredentials(const std::wstring& username, const std::wstring& password) override;
    void onViewRevokeAutologonCredentials() override;
    void onViewJoinSession(const std::string& pinCode) override;
    void onViewUninstall() override;
    void onViewAbout() override;
    void onQuitRequest() override;

private:
    void askProxyCredentials(const interprocess::ipcmessages::ProxyPasswordRequest& request);
    // Sends through the delegate and waits; nothing without a delegate. A
    // request the daemon did not acknowledge is told to the user, never
    // dropped in silence.
    void request(interprocess::ipcmessages::Message message) const;

    IUnattendedUiProvider& _provider;
    std::unique_ptr<common::ILogger> _logger;
    // A dialog answered after the controller has gone reaches nothing.
    common::CallbackGuard _callbacks;
};

}  // namespace quillon::unattended
