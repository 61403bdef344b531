/*
 * Declares the calls by which the application drives a main window and the callback types by which
 * the user's answers return. Callbacks given to a show method belong to that one question, while
 * those given to a set method are handlers for events that may come repeatedly. A file transfer is
 * followed by its path: it is added, updated and then ended as finished or failed.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// A forward declaration is enough, since the catalogue is only passed on as a shared pointer.
class LocalizationWrapper;

// The messages both main windows of the attended user interface answer,
// the chat window and the legacy status window, so that the bridge to the
// application drives either of them. Texts are UTF-8. Main thread only.
class MainWindowControllerProtocol {
public:
    using AcceptedCallback = std::function<void(bool accepted)>;
    using CancelledCallback = std::function<void(bool cancelled)>;
    using CloseRequestCallback = std::function<void()>;
    using ProxyCredentialsCallback =
        std::function<void(bool cancelled, const std::string& username, const std::string& password)>;
    using TextCallback = std::function<void(const std::string& text)>;
    using PausedCallback = std::function<void(bool paused)>;

    // Virtual, so that a window deleted through this interface runs its own destructor.
    virtual ~MainWindowControllerProtocol() = default;

    virtual void showWindow() = 0;
    virtual void setTitleWithTitle(const std::string& title) = 0;
    virtual void setStatusWithPermissionRequesterMode(bool permissionRequesterMode) = 0;
    virtual void suppressConfirmationDialog() = 0;
    virtual void showUnattendedPermissionWithCallback(AcceptedCallback callback) = 0;
    // Mind the sense of the flag: true means the user cancelled, while the permission callbacks
    // take true for acceptance.
    virtual void showEndSessionConfirmationWithCallback(CancelledCallback callback) = 0;
    virtual void showFileBrowserPermissionWithCallback(AcceptedCallback callback) = 0;
    virtual void setCloseRequestWithCallback(CloseRequestCallback callback) = 0;
    virtual void showProxyCredentialsDialogWithProxyUrl(const std::string& proxyUrl, const std::string& username,
                                                        const std::string& password,
                                                        ProxyCredentialsCallback callback) = 0;
    // In the chat window this goes straight to the close request handler, whereas closeWindow asks
    // the user first and may be ignored.
    virtual void forceCloseWindow() = 0;
    virtual void closeWindow() = 0;
    virtual void connected() = 0;
    virtual void reconnecting() = 0;
    virtual void setSendMessageHandlerWithCallback(TextCallback callback) = 0;
    virtual void setFileSendRequestHandlerWithCallback(TextCallback callback) = 0;
    virtual void setPauseSessionHandlerWithCallback(PausedCallback callback) = 0;
    virtual void addMessageWithMessage(const std::string& message, const std::string& sender, bool own,
                                       std::int64_t timestamp) = 0;
    // The message number picks the text, and args fill its placeholders by position, the first one
    // "${0}".
    virtual void addSystemMessageWithType(std::int64_t type, std::int64_t message, std::int64_t timestamp,
                                          const std::vector<std::string>& args) = 0;
    virtual void addFileWithFilePath(const std::string& filePath, std::int64_t timestamp) = 0;
    // The count is the total sent so far, not the step since the last call.
    virtual void updateFileProgressWithFilePath(const std::string& filePath, std::int64_t bytesSent) = 0;
    virtual void fileTransferFinishedWithFilePath(const std::string& filePath) = 0;
    virtual void fileTransferFailedWithFilePath(const std::string& filePath) = 0;
    virtual void setLocalizationWithLoc(std::shared_ptr<LocalizationWrapper> localization) = 0;
    virtual void setScreenSharingStatusWithIsPaused(bool isPaused) = 0;
    virtual void forcePauseCustomerScreenSharing() = 0;
    virtual void enablePauseButton() = 0;
};

}  // namespace ui
