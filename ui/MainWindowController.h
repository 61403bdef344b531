#pragma once

#include "common/logging/ILogger.h"
#include "macos/appkit/ContainerViews.h"
#include "macos/appkit/TableView.h"
#include "macos/appkit/TextView.h"
#include "macos/appkit/WindowController.h"
#include "ui/MainWindowControllerProtocol.h"
#include "ui/Message.h"
#include "ui/SessionSheets.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

class LocalizationWrapper;

// The chat window, the attended user interface's main window when chat is
// on: the conversation in a list, an input with its send button, sending a
// file, pausing the screen share, ending the session, and the session's
// sheets, two of which answer by themselves after nine seconds. It reports
// what the user does through the handlers the bridge installs. Without its
// catalogue it shows no sheet and adds no system row. Made with create;
// main thread only.
class MainWindowController final : public macos::WindowController,
                                   public MainWindowControllerProtocol,
                                   public macos::ITableViewDataSource,
                                   public macos::ITableViewDelegate,
                                   public std::enable_shared_from_this<MainWindowController> {
public:
    enum class ScreenSharingStatus { Stopped = 0, Started = 1 };

    // A row's height when it cannot be measured.
    static constexpr double kFallbackRowHeight = 60;

    // initWithWindowNibName:
    static std::shared_ptr<MainWindowController> create(const std::string& windowNibName);
    ~MainWindowController() override;

    // MainWindowControllerProtocol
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
    void connected() override;
    void reconnecting() override;
    void setSendMessageHandlerWithCallback(TextCallback callback) override;
    void setFileSendRequestHandlerWithCallback(TextCallback callback) override;
    void setPauseSessionHandlerWithCallback(PausedCallback callback) override;
    void addMessageWithMessage(const std::string& message, const std::string& sender, bool own,
                               std::int64_t timestamp) override;
    void addSystemMessageWithType(std::int64_t type, std::int64_t message, std::int64_t timestamp,
                                  const std::vector<std::string>& args) override;
    void addFileWithFilePath(const std::string& filePath, std::int64_t timestamp) override;
    void updateFileProgressWithFilePath(const std::string& filePath, std::int64_t bytesSent) override;
    void fileTransferFinishedWithFilePath(const std::string& filePath) override;
    void fileTransferFailedWithFilePath(const std::string& filePath) override;
    void setLocalizationWithLoc(std::shared_ptr<LocalizationWrapper> localization) override;
    void setScreenSharingStatusWithIsPaused(bool isPaused) override;
    void forcePauseCustomerScreenSharing() override;
    void enablePauseButton() override;

    // The logo's named image of the bundle.
    void setProductLogoWithName(const std::string& name);

    // The buttons' actions.
    void selectFile();
    void submitChatMessage();
    void stopSharing();
    void screenShareChanged();

    // The window's, the input's and the list's delegate.
    bool windowShouldClose();
    void textDidChange(macos::TextView& textView);
    bool textViewDoCommandBySelector(macos::TextView& textView, const std::string& selector);
    long numberOfRowsInTableView(macos::TableView& tableView) override;
    std::shared_ptr<macos::View> viewForTableColumn(macos::TableView& tableView, const macos::TableColumn* column,
                                                    long row) override;
    double heightOfRow(macos::TableView& tableView, long row) override;
    bool shouldSelectRow(macos::TableView& tableView, long row) override;

    const std::vector<std::shared_ptr<Message>>& conversation() const { return _conversation; }
    ScreenSharingStatus screenSharingStatus() const { return _screenSharingStatus; }

    // The prototype cells that measure rows, shared by every window of the
    // process, start again empty (tests).
    static void clearPrototypeCells();

protected:
    void connectResource(macos::ResourceConnections& connections) override;
    void windowDidLoad() override;

private:
    explicit MainWindowController(const std::string& windowNibName);

    void configureMainView();
    void setWindowStatus(bool enabled, const std::string& message);
    void closeIfConfirmed();
    // A row of the kind, added at the end; a kind that is none is logged.
    void appendRow(std::shared_ptr<Message> message);
    void conversationChanged();
    // The file-transfer row: the first row of that kind; -1 for none.
    long fileTransferRow() const;
    // The file row, if any, gives way to a system row naming the file: the
    // row's name, else the path's last component.
    void handleFileTransferEnded(const std::string& filePath, bool success);
    std::string text(int id) const;

    std::unique_ptr<common::ILogger> _logger;
    bool _suppressCloseConfirmation = false;
    bool _permissionRequesterMode = false;
    std::shared_ptr<LocalizationWrapper> localization;
    TextCallback _sendMessageHandler;
    TextCallback _sendFileHandler;
    PausedCallback _pauseSessionHandler;
    CloseRequestCallback _onCloseRequest;
    macos::Window* _window = nullptr;
    std::weak_ptr<macos::ImageView> _productLogo;
    std::weak_ptr<macos::Button> _endSession;
    std::weak_ptr<macos::Button> _pause;
    std::weak_ptr<macos::Button> _sendFile;
    std::weak_ptr<macos::TextField> _statusLabel;
    std::weak_ptr<macos::TextField> _pauseLabel;
    std::weak_ptr<macos::ScrollView> _messageInputScrollView;
    std::weak_ptr<macos::Button> _sendMessage;
    std::weak_ptr<macos::TextView> _messageInputView;
    ScreenSharingStatus _screenSharingStatus = ScreenSharingStatus::Stopped;
    std::weak_ptr<macos::VisualEffectView> _mainView;
    std::weak_ptr<macos::TableView> _messageTableView;
    std::vector<std::shared_ptr<Message>> _conversation;
    // Its permission sheets decline when their count shows 1; none shows
    // without the catalogue.
    std::shared_ptr<SessionSheets> _sheets;
};

}  // namespace ui
