#pragma once

#include "interprocess/ipcmessages/RemoteControl.h"
#include "ui/IUiApplication.h"

#include <functional>
#include <string>

namespace quillon::ui {

class IChatWindow;

// How the attended user interface's logic drives its windows: dialogs and
// their answers, the title, screen sharing, closing. Every operation runs
// on the main thread; a dialog's callback is called at most once.
class IAppletUiProvider {
public:
    using ProxyCredentialsCallback =
        std::function<void(bool cancelled, const std::wstring& username, const std::wstring& password)>;
    using AcceptedCallback = std::function<void(bool accepted)>;
    using ConfirmedCallback = std::function<void(bool confirmed)>;

    virtual ~IAppletUiProvider() = default;

    // Called once the main window exists; replaces an earlier one.
    virtual void setConstructedHandler(std::function<void()>&& handler) = 0;
    // The application whose close requests the window passes on.
    virtual void setApplicationCloser(Closeable* closeable) = 0;
    virtual void setTitle(std::string title) = 0;
    virtual void showProxyCredentialsDialog(const std::wstring& username, const std::wstring& password,
                                            const std::string& proxy, ProxyCredentialsCallback callback) const = 0;
    virtual void showUnattendedPermissionDialog(AcceptedCallback callback) const = 0;
    virtual void showFileBrowserPermissionDialog(AcceptedCallback callback) const = 0;
    // The callback gets true when the user confirms the end of the session.
    virtual void showEndSessionConfirmationDialog(ConfirmedCallback callback) const = 0;
    virtual void openUrl(const std::string& url) const = 0;
    virtual void sharedScreenChanged(const interprocess::ipcmessages::DisplayChanged& message) const = 0;
    virtual void forcePauseCustomerScreenSharing() const = 0;
    virtual void enablePauseButton() const = 0;
    virtual IChatWindow* getChatWindow() = 0;
    // The Mac is about to reboot: the user can no longer end the session.
    virtual void onRebooting() = 0;
    virtual void onCloseRequest(UiCloseType type) = 0;
};

}  // namespace quillon::ui
