/*
 * Declares the provider that joins the status-bar view with the agent's dialogs. It owns the view
 * and the permission window and only refers to the message catalogue, which must outlive it.
 * Requests that have no counterpart in this user interface are overridden with empty bodies.
 */
#pragma once

#include "unattended/uiagent/cocoa/CocoaUnattendedUiProvider.h"
#include "unattended/uiagent/cocoa/View.h"

#include <memory>

namespace quillon::unattended {

// A forward declaration is enough for the shared_ptr member; the full type is needed only where
// the window is created.
class XJPermissionWindowController;

// The agent's provider: the dialogs, through the application delegate, and
// the status-bar view. Main thread only.
class DialogsView final : public CocoaUnattendedUiProvider {
public:
    // Takes over the queue and passes it on to the view, which is initialised before the
    // constructor returns.
    DialogsView(common::IMessageMap& messages, std::unique_ptr<common::ITaskQueue> queue,
                PopupMenuItemStatus status);
    ~DialogsView() override;
    DialogsView(const DialogsView&) = delete;
    DialogsView& operator=(const DialogsView&) = delete;

    // Accepted without any effect, like the other empty overrides below: callers may call them,
    // but nothing is shown.
    void logonCredentialsStored() const override {}
    void logonCredentialsRevoked() const override {}
    void sessionStateChanged(bool sessionIsRunning) override;
    void getProxyCredentialsDialog(const std::string& message, ProxyCredentialsCallback callback) override;
    void showAppletDownloadMessage(AppletDownloadStatus) const override {}
    void hideTrayIcon() const override {}
    void setDelegateForSystray() override;
    void getUninstallConfirmDialog(ConfirmedCallback callback) override;
    void getConfirmDialog(const std::wstring& title, const std::wstring& text, ConfirmedCallback callback) override;
    bool getPermissionRequestDialog(std::unique_ptr<common::IPermissionRequester> requester) override;
    void showAbout() override;
    void updatePopupMenu(bool) override {}
    void daemonConnectionChanged(bool connected) override;
    void showRequestNotDelivered() override;

    const View& view() const { return _view; }

private:
    std::string text(int id) const;

    common::IMessageMap& _messages;
    // Held by value, so it lives exactly as long as the provider.
    View _view;
    // Null until the first permission request; keeps the window's controller alive after the
    // request has returned.
    std::shared_ptr<XJPermissionWindowController> _permissionWindow;
};

}  // namespace quillon::unattended
