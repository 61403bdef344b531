#pragma once

#include "unattended/uiagent/controller/IViewDelegate.h"

#include "common/helper/Delegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace common {
class IPermissionRequester;
}  // namespace common

namespace quillon::unattended {

// The agent's user interface as its controller drives it: the status-bar
// menu and the dialogs the daemon asks for. Every dialog answers through its
// callback at most once. Main thread only.
class IUnattendedUiProvider : public common::Delegate<IViewDelegate> {
public:
    // The applet download's state, as the daemon's message numbers it.
    enum class AppletDownloadStatus : std::int32_t { None = 0, Downloading = 1, Downloaded = 2 };

    using ProxyCredentialsCallback =
        std::function<void(bool cancelled, const std::wstring& username, const std::wstring& password)>;
    using ConfirmedCallback = std::function<void(bool confirmed)>;

    ~IUnattendedUiProvider() override = default;

    virtual void logonCredentialsStored() const = 0;
    virtual void logonCredentialsRevoked() const = 0;
    virtual void sessionStateChanged(bool sessionIsRunning) = 0;
    // The message is UTF-8.
    virtual void getProxyCredentialsDialog(const std::string& message, ProxyCredentialsCallback callback) = 0;
    virtual void showAppletDownloadMessage(AppletDownloadStatus status) const = 0;
    virtual void hideTrayIcon() const = 0;
    // The status-bar view reports to the provider's own view delegate.
    virtual void setDelegateForSystray() = 0;
    virtual void getUninstallConfirmDialog(ConfirmedCallback callback) = 0;
    virtual void getConfirmDialog(const std::wstring& title, const std::wstring& text, ConfirmedCallback callback) = 0;
    // Takes the requester over and shows the permission window.
    virtual bool getPermissionRequestDialog(std::unique_ptr<common::IPermissionRequester> requester) = 0;
    virtual void showAbout() = 0;
    virtual void updatePopupMenu(bool flag) = 0;
    // Whether the agent is connected to the daemon; nothing the user asks
    // can reach it while it is not.
    virtual void daemonConnectionChanged(bool connected) = 0;
    // Tells the user that what they asked for did not reach the daemon.
    virtual void showRequestNotDelivered() = 0;
};

}  // namespace quillon::unattended
