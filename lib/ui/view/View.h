#pragma once

#include "ui/MainWindowControllerProtocol.h"
#include "ui/view/CocoaAppletUiProvider.h"
#include "ui/view/IChatWindow.h"
#include "ui/view/IMessageContainer.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quillon::ui {

class XJAppDelegate;

// The bridge between the attended user interface's logic and its main
// window: each operation becomes a message to the window controller, and the
// window's callbacks come back as the logic's function objects. Until the
// window exists (the creation step, on the application run loop's first
// turn) a message to it is lost, except the title and a forced pause, which
// are queued behind the creation step. Main thread only.
class View final : public CocoaAppletUiProvider, public IChatWindow, public IMessageContainer {
public:
    View(const std::wstring& language, common::ITaskScheduler& scheduler, MainWindowStyle style);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // IAppletUiProvider
    void setConstructedHandler(std::function<void()>&& handler) override;
    void setApplicationCloser(Closeable* closeable) override;
    void setTitle(std::string title) override;
    void showProxyCredentialsDialog(const std::wstring& username, const std::wstring& password,
                                    const std::string& proxy, ProxyCredentialsCallback callback) const override;
    void showUnattendedPermissionDialog(AcceptedCallback callback) const override;
    void showFileBrowserPermissionDialog(AcceptedCallback callback) const override;
    void showEndSessionConfirmationDialog(ConfirmedCallback callback) const override;
    void openUrl(const std::string& url) const override;
    void sharedScreenChanged(const interprocess::ipcmessages::DisplayChanged& message) const override;
    void forcePauseCustomerScreenSharing() const override;
    void enablePauseButton() const override;
    IChatWindow* getChatWindow() override { return this; }
    void onRebooting() override;
    void onCloseRequest(UiCloseType type) override;

    // IChatWindow
    IMessageContainer* getMessageContainer() override { return this; }
    void showWindow() override;
    void reconnecting() override;
    void connected() override;
    void setSendMessageHandler(std::function<void(std::string text)>&& handler) override;
    void setFileSendRequestHandler(std::function<void(const std::string& path)>&& handler) override;
    void setPauseSessionHandler(std::function<void(bool paused)>&& handler) override;

    // IMessageContainer
    void addMessage(const std::string& sender, const std::string& message, bool own, std::int64_t timestamp) override;
    void addSystemMessage(common::SystemMessageType type, common::SystemMessage message, std::int64_t timestamp,
                          const std::vector<std::string>& args) override;
    void addFile(const std::string& sender, const std::string& name, const std::string& path, std::int64_t timestamp,
                 std::int64_t size) override;
    void updateFileProgress(const std::string& path, std::int64_t bytesSent) override;
    void fileTransferFinished(const std::string& path) override;
    void fileTransferFailed(const std::string& path) override;
    // No window offers to cancel or download a transfer: these three have
    // no effect.
    void fileTransferCancelled(const std::string& guid, const std::string& cancelledBy) override;
    void setCancelFileSendHandler(std::function<void(std::string guid)>&& handler) override;
    void setDownloadFileHandler(std::function<void(std::string guid, std::string path)>&& handler) override;

private:
    // The creation step: the delegate's main window, its close request, the
    // constructed handler, the permission check.
    void createMainWindow();
    void initPermissionRequesterWindowIfNeeded();
    // A block on the application run loop that runs only while this View
    // lives.
    void postWhileAlive(std::function<void(View& view)> block) const;
    static XJAppDelegate* appDelegate();

    std::shared_ptr<::ui::MainWindowControllerProtocol> _windowController;
    common::ITaskScheduler& _scheduler;
    IUiApplication* _application = nullptr;
    std::function<void()> _constructedHandler;
    std::wstring _language;
    bool _legacy;
    std::vector<boost::signals2::scoped_connection> _connections;
    std::shared_ptr<View*> _self;
};

}  // namespace quillon::ui
