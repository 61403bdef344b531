#pragma once

#include "macos/appkit/WindowController.h"
#include "ui/MainWindowControllerProtocol.h"
#include "ui/SessionSheets.h"

#include <memory>
#include <string>

namespace ui {
class LocalizationWrapper;
}  // namespace ui

namespace quillon::ui {

// The legacy status window, shown when the chat is off: a status text, a
// stop-sharing button that asks to end the session, a hide button, and the
// session's dialogs as sheets (permission requests that decline by
// themselves after ten seconds, end-session confirmation, proxy
// credentials). Of the protocol's chat, screen-sharing and file messages it
// takes none. Made with create; main thread only.
class XJMainWindowController final : public macos::WindowController,
                                     public ::ui::MainWindowControllerProtocol,
                                     public std::enable_shared_from_this<XJMainWindowController> {
public:
    // initWithWindowNibName:
    static std::shared_ptr<XJMainWindowController> create(const std::string& windowNibName);

    void showWindow() override;
    void setTitleWithTitle(const std::string& title) override;
    void setStatusWithPermissionRequesterMode(bool permissionRequesterMode) override;
    void suppressConfirmationDialog() override;
    void showUnattendedPermissionWithCallback(AcceptedCallback callback) override;
    void showEndSessionConfirmationWithCallback(CancelledCallback callback) override;
    void showFileBrowserPermissionWithCallback(AcceptedCallback callback) override;
    void setCloseRequestWithCallback(CloseRequestCallback callback) override;
    void showProxyCredentialsDialogWithProxyUrl(const std::string& proxyUrl, const std::string& username,
                                                const std::string& password,
                                                ProxyCredentialsCallback callback) override;
    void forceCloseWindow() override;
    void closeWindow() override;
    void connected() override {}
    void reconnecting() override {}
    void setSendMessageHandlerWithCallback(TextCallback /*callback*/) override {}
    void setFileSendRequestHandlerWithCallback(TextCallback /*callback*/) override {}
    void setPauseSessionHandlerWithCallback(PausedCallback /*callback*/) override {}
    void addMessageWithMessage(const std::string& /*message*/, const std::string& /*sender*/, bool /*own*/,
                               std::int64_t /*timestamp*/) override {}
    void addSystemMessageWithType(std::int64_t /*type*/, std::int64_t /*message*/, std::int64_t /*timestamp*/,
                                  const std::vector<std::string>& /*args*/) override {}
    void addFileWithFilePath(const std::string& /*filePath*/, std::int64_t /*timestamp*/) override {}
    void updateFileProgressWithFilePath(const std::string& /*filePath*/, std::int64_t /*bytesSent*/) override {}
    void fileTransferFinishedWithFilePath(const std::string& /*filePath*/) override {}
    void fileTransferFailedWithFilePath(const std::string& /*filePath*/) override {}
    void setLocalizationWithLoc(std::shared_ptr<::ui::LocalizationWrapper> localization) override;
    void setScreenSharingStatusWithIsPaused(bool /*isPaused*/) override {}
    void forcePauseCustomerScreenSharing() override {}
    void enablePauseButton() override {}

    // The window's delegate: the close button asks to end the session and
    // never closes the window.
    bool windowShouldClose();
    void onStopSharing();
    void onHide();

    void closeIfConfirmed();

    std::shared_ptr<macos::Button> stopSharing() const { return _stopSharing.lock(); }
    std::shared_ptr<macos::Button> hide() const { return _hide.lock(); }
    std::shared_ptr<macos::TextField> statusText() const { return _statusText.lock(); }
    const CloseRequestCallback& onCloseRequest() const { return _onCloseRequest; }

protected:
    void connectResource(macos::ResourceConnections& connections) override;
    void windowDidLoad() override;

private:
    explicit XJMainWindowController(const std::string& windowNibName);
    // The catalogue's text; empty without a catalogue.
    std::string text(int id) const;

    std::shared_ptr<::ui::LocalizationWrapper> _loc;
    bool _suppressCloseConfirmation = false;
    bool _permissionRequesterMode = false;
    std::weak_ptr<macos::Button> _stopSharing;
    std::weak_ptr<macos::Button> _hide;
    CloseRequestCallback _onCloseRequest;
    std::weak_ptr<macos::TextField> _statusText;
    // Its permission sheets decline when their count shows 0.
    std::shared_ptr<::ui::SessionSheets> _sheets;
};

}  // namespace quillon::ui
