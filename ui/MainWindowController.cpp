/*
 * Keeps the chat window's conversation as a vector of rows and turns calls from the application
 * into changes of it; conversationChanged then reloads the list. What the user does arrives
 * through the connected actions and the delegate methods and leaves through the installed
 * handlers. Views are held weakly and locked at each use, so a call that finds no view skips it.
 * Texts are looked up in the catalogue when a row or label is made, so setLocalizationWithLoc has
 * to come before the calls that show one. The first row of the fileTransfer kind doubles as the
 * mark of a running transfer.
 */
#include "ui/MainWindowController.h"

#include "common/logging/ForeignText.h"
#include "common/util/Utf.h"
#include "macos/Formatters.h"
#include "macos/SystemVersion.h"
#include "macos/appkit/OpenPanel.h"
#include "ui/ChatMessageCellView.h"
#include "ui/LocalizationWrapper.h"


#include <array>
#include <filesystem>
#include <system_error>

namespace ui {

namespace {

using MessageType = Message::MessageType;

// Message ids of the window's texts.
constexpr int kFileTransferFailed = 0;
constexpr int kFileTransferSucceeded = 1;
constexpr int kOwnSender = 8;
constexpr int kAgentSender = 118;
constexpr int kReconnecting = 10;
constexpr int kPaused = 64;
constexpr int kSharing = 31;
constexpr int kSendFileTitle = 102;
constexpr int kTransferUnderWay = 59;
constexpr int kOk = 120;

// The catalogue's message of each chat system message, 1 to 8.
constexpr std::array<int, 8> kSystemMessageIds{69, 36, 76, 119, 63, 86, 26, 25};

// The permission sheets decline when their count shows 1, nine seconds
// after they were shown.
constexpr int kCountDownLast = 1;

// The picture shows what the next click does, so "unpause" stands while sharing is paused.
constexpr const char* kPauseImage = "pause";
constexpr const char* kUnpauseImage = "unpause";
// Sender of the system rows; it is not looked up in the catalogue and stays the same in every
// language.
constexpr const char* kSystemSender = "system";

// The prototype cell of each kind, shared by every window: a row is
// measured on it.
std::array<std::shared_ptr<macos::TableCellView>, 4>& prototypeCells() {
    // Indexed by the raw value of the message kind, 0 to 3. An entry stays null until heightOfRow
    // fills it.
    static std::array<std::shared_ptr<macos::TableCellView>, 4> cells;
    return cells;
}

// White space and line breaks at both ends go, Unicode's as well as ASCII's.
bool isWhiteSpaceOrNewline(wchar_t c) {
    // The range from tab to carriage return, 9 to 13, takes in line feed, vertical tab and form
    // feed. The run from 0x2000 ends at 0x200A, so a zero width space, 0x200B, counts as text.
    return c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Works on wide characters because a Unicode space takes several bytes in UTF-8: 0xA0 is the pair
// C2 A0, and cutting byte by byte could split a character.
std::string trimmed(const std::string& text) {
    const std::wstring wide = common::util::toWideString(text);
    std::size_t begin = 0;
    std::size_t end = wide.size();
    while (begin < end && isWhiteSpaceOrNewline(wide[begin])) {
        ++begin;
    }
    // Stops at begin, so a text of nothing but white space leaves an empty range and end - 1 never
    // falls below zero.
    while (end > begin && isWhiteSpaceOrNewline(wide[end - 1])) {
        --end;
    }
    return common::util::toString(wide.substr(begin, end - begin));
}

// The search goes on behind the inserted value, so a value that holds the placeholder itself
// cannot loop: "x ${0}" with the value "a${0}" becomes "x a${0}", and the next search starts at 2
// + 5 = 7, the end. The placeholder must not be empty, since find would match it at every step.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// The last component of the file URL of the path.
std::string lastPathComponent(const std::string& path) {
    // A path that ends in a slash has no file name, so its parent is taken first: "/a/b/" becomes
    // "/a/b" and gives "b". An empty path gives an empty name.
    std::filesystem::path file(path);
    if (!file.has_filename()) {
        file = file.parent_path();
    }
    return file.filename().string();
}

}  // namespace

// The cell kind is registered before the controller exists, ahead of any request for a cell. Plain
// new is used because make_shared cannot reach the private constructor; the shared owner is what
// weak_from_this in closeIfConfirmed relies on.
std::shared_ptr<MainWindowController> MainWindowController::create(const std::string& windowNibName) {
    ChatMessageCellView::registerViewKind();
    return std::shared_ptr<MainWindowController>(new MainWindowController(windowNibName));
}

// The sheets get a function instead of the window itself, because _window is still null here and
// is set in windowDidLoad.
MainWindowController::MainWindowController(const std::string& windowNibName)
    : macos::WindowController(windowNibName),
      _logger(common::ILogger::create("MainWindowController")),
      _sheets(SessionSheets::create([this] { return _window; }, {kCountDownLast, true})) {}

// The table holds this controller by plain pointer and may live on if something else owns it, so
// both links are cut before the controller goes.
MainWindowController::~MainWindowController() {
    if (const auto table = _messageTableView.lock()) {
        table->setDelegate(nullptr);
        table->setDataSource(nullptr);
    }
}

void MainWindowController::clearPrototypeCells() {
    prototypeCells().fill(nullptr);
}

// The strings are the names the window's resource is wired by and must match it exactly. Outlets
// are filled as weak pointers, so the controller does not keep the views alive.
void MainWindowController::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("productLogo", _productLogo);
    connections.outlet("endSession", _endSession);
    connections.outlet("pause", _pause);
    connections.outlet("sendFile", _sendFile);
    connections.outlet("statusLabel", _statusLabel);
    connections.outlet("pauseLabel", _pauseLabel);
    connections.outlet("messageInputScrollView", _messageInputScrollView);
    connections.outlet("sendMessage", _sendMessage);
    connections.outlet("messageInputView", _messageInputView);
    connections.outlet("mainView", _mainView);
    connections.outlet("messageTableView", _messageTableView);
    connections.action("selectFile:", [this](macos::Control&) { selectFile(); });
    connections.action("submitChatMessage:", [this](macos::Control&) { submitChatMessage(); });
    connections.action("stopSharing:", [this](macos::Control&) { stopSharing(); });
    connections.action("screenShareChanged:", [this](macos::Control&) { screenShareChanged(); });
}

void MainWindowController::configureMainView() {
    const auto mainView = _mainView.lock();
    if (!mainView) {
        return;
    }
    mainView->setBlendingMode(macos::VisualEffectView::BlendingMode::BehindWindow);
    mainView->setState(macos::VisualEffectView::State::Active);
    // 10.14.0 itself already takes the newer material; 10.13.6 still gets the appearance-based
    // one.
    mainView->setMaterial(macos::systemVersion() >= macos::SystemVersion{10, 14, 0}
                              ? macos::VisualEffectView::kMaterialUnderWindowBackground
                              : macos::VisualEffectView::kMaterialAppearanceBased);
}

void MainWindowController::windowDidLoad() {
    // Set first, because the lines below and the sheets' window function read it.
    _window = window();
    configureMainView();
    _window->setTitlebarAppearsTransparent(true);
    // The new bit is added to the mask so that the window keeps its other style bits. Together
    // with the transparent title bar it lets the content reach up to the window's top edge.
    _window->setStyleMask(_window->styleMask() | macos::kWindowStyleMaskFullSizeContentView);
    // The window is this controller's own and never outlives it.
    _window->setShouldClose([this] { return windowShouldClose(); });
    if (const auto table = _messageTableView.lock()) {
        table->setDelegate(this);
        table->setDataSource(this);
        // Below 10.13 the list depends on heightOfRow for its row heights.
        if (macos::systemVersion() >= macos::SystemVersion{10, 13, 0}) {
            table->setUsesAutomaticRowHeights(true);
        }
    }
    if (const auto input = _messageInputView.lock()) {
        input->setTextDidChange([this](macos::TextView& textView) { textDidChange(textView); });
        input->setDoCommandBySelector([this](macos::TextView& textView, const std::string& selector) {
            return textViewDoCommandBySelector(textView, selector);
        });
    }
    if (const auto send = _sendMessage.lock()) {
        // The input starts empty; textDidChange enables the button with the first character.
        send->setEnabled(false);
    }
}

// Gives an empty text without a catalogue. Methods that would otherwise show a blank row or label
// test localization themselves first.
std::string MainWindowController::text(int id) const {
    return localization ? localization->getLocMessage(id) : std::string();
}

void MainWindowController::showWindow() {
    macos::WindowController::showWindow();
}

void MainWindowController::setTitleWithTitle(const std::string& title) {
    if (macos::Window* shown = window()) {
        shown->setTitle(title);
    }
}

void MainWindowController::setProductLogoWithName(const std::string& name) {
    if (const auto logo = _productLogo.lock()) {
        logo->setImage(name);
    }
}

// Read by closeWindow alone, which then ignores the request; the close button and stopSharing
// still ask.
void MainWindowController::setStatusWithPermissionRequesterMode(bool permissionRequesterMode) {
    _permissionRequesterMode = permissionRequesterMode;
}

// Nothing in this class sets the flag back. From here on the close button, stopSharing and
// closeWindow open no question and request no close, while forceCloseWindow still does.
void MainWindowController::suppressConfirmationDialog() {
    _suppressCloseConfirmation = true;
}

void MainWindowController::setCloseRequestWithCallback(CloseRequestCallback callback) {
    _onCloseRequest = std::move(callback);
}

void MainWindowController::setSendMessageHandlerWithCallback(TextCallback callback) {
    _sendMessageHandler = std::move(callback);
}

void MainWindowController::setFileSendRequestHandlerWithCallback(TextCallback callback) {
    _sendFileHandler = std::move(callback);
}

void MainWindowController::setPauseSessionHandlerWithCallback(PausedCallback callback) {
    _pauseSessionHandler = std::move(callback);
}

// The sheets share the same catalogue, so both are changed together. Rows already in the list keep
// the texts they were made with.
void MainWindowController::setLocalizationWithLoc(std::shared_ptr<LocalizationWrapper> loc) {
    localization = std::move(loc);
    _sheets->setLocalization(localization);
}

// Connection state.

void MainWindowController::setWindowStatus(bool enabled, const std::string& message) {
    // The input and the status label take turns: connected shows the input and hides the label,
    // reconnecting does the reverse. The pause and end-session buttons are left as they are.
    for (const auto& button : {_sendFile.lock(), _sendMessage.lock()}) {
        if (button) {
            button->setEnabled(enabled);
        }
    }
    if (const auto input = _messageInputView.lock()) {
        input->setHidden(!enabled);
        input->setEditable(enabled);
    }
    if (const auto scroll = _messageInputScrollView.lock()) {
        scroll->setHidden(!enabled);
    }
    if (const auto table = _messageTableView.lock()) {
        table->setEnabled(enabled);
    }
    if (const auto status = _statusLabel.lock()) {
        status->setHidden(enabled);
        status->setStringValue(message);
    }
}

void MainWindowController::connected() {
    setWindowStatus(true, std::string());
}

void MainWindowController::reconnecting() {
    // Without a catalogue the window keeps its present look, since the input would otherwise give
    // way to an empty label.
    if (localization) {
        setWindowStatus(false, text(kReconnecting));
    }
}

// Sending a chat message.

void MainWindowController::textDidChange(macos::TextView& textView) {
    // White space counts as text here, so a single space enables the button; submitChatMessage
    // trims it and sends nothing.
    if (const auto send = _sendMessage.lock()) {
        send->setEnabled(!textView.string().empty());
    }
}

bool MainWindowController::textViewDoCommandBySelector(macos::TextView& /*textView*/, const std::string& selector) {
    // Return arrives as this command. True tells the view that it is dealt with, so no line break
    // goes into the text; every other command gets false and keeps its usual effect.
    if (selector != "insertNewline:") {
        return false;
    }
    submitChatMessage();
    return true;
}

void MainWindowController::submitChatMessage() {
    const auto input = _messageInputView.lock();
    // Without a handler the typed text stays in the input.
    if (!_sendMessageHandler || !input) {
        return;
    }
    const std::string message = trimmed(input->string());
    if (!message.empty()) {
        // Called through a copy, so a handler that installs or clears the handler while it runs
        // does not destroy the function being executed. The other handlers are called the same
        // way.
        const TextCallback handler = _sendMessageHandler;
        handler(message);
    }
    input->setString(std::string());
    // The undo steps belong to the text just cleared; left in place, Undo could bring a sent
    // message back.
    input->undoManager().removeAllActions();
    if (const auto send = _sendMessage.lock()) {
        // Disabled directly, so that it does not depend on setString reporting a change.
        send->setEnabled(false);
    }
}

// Choosing a file.

void MainWindowController::selectFile() {
    if (!localization) {
        return;
    }
    // A file row in the list means a transfer is still running. The button allows one at a time,
    // and handleFileTransferEnded frees it by removing the row.
    if (fileTransferRow() >= 0) {
        const auto alert = macos::Alert::create();
        alert->setMessageText(text(kSendFileTitle));
        alert->setInformativeText(text(kTransferUnderWay));
        alert->addButtonWithTitle(text(kOk));
        alert->runModal();
        return;
    }
    const auto panel = macos::OpenPanel::openPanel();
    panel->setTitle(text(kSendFileTitle));
    panel->setShowsResizeIndicator(true);
    panel->setShowsHiddenFiles(false);
    panel->setCanChooseFiles(true);
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseDirectories(false);
    // The second test guards front, which must not be called on an empty list.
    if (panel->runModal() == macos::kModalResponseOK && !panel->URLs().empty()) {
        addFileWithFilePath(panel->URLs().front(), 0);
    }
}

// Screen sharing.

void MainWindowController::screenShareChanged() {
    if (!localization) {
        return;
    }
    // Decides the whole click. From Started, pausing is true: the "unpause" picture and the paused
    // text appear, the status becomes Stopped and the handler gets true. The next click goes the
    // other way and passes false.
    const bool pausing = _screenSharingStatus == ScreenSharingStatus::Started;
    if (const auto pause = _pause.lock()) {
        pause->setImage(pausing ? kUnpauseImage : kPauseImage);
    }
    if (const auto label = _pauseLabel.lock()) {
        label->setStringValue(text(pausing ? kPaused : kSharing));
    }
    // Stored before the handler runs. If the handler reports the same state back through
    // setScreenSharingStatusWithIsPaused, it finds no change and leaves the button enabled.
    _screenSharingStatus = pausing ? ScreenSharingStatus::Stopped : ScreenSharingStatus::Started;
    if (_pauseSessionHandler) {
        const PausedCallback handler = _pauseSessionHandler;
        handler(pausing);
    }
}

void MainWindowController::setScreenSharingStatusWithIsPaused(bool isPaused) {
    const ScreenSharingStatus reported = isPaused ? ScreenSharingStatus::Stopped : ScreenSharingStatus::Started;
    // Only a real change touches the button: a pause reported while Started disables it, a resume
    // enables it again. Picture and label are not changed here.
    if (reported == _screenSharingStatus) {
        return;
    }
    _screenSharingStatus = reported;
    if (const auto pause = _pause.lock()) {
        pause->setEnabled(_screenSharingStatus == ScreenSharingStatus::Started);
    }
}

void MainWindowController::forcePauseCustomerScreenSharing() {
    if (!localization) {
        return;
    }
    // Only the looks change. The stored status, which decides what the next click does, stays as
    // it is, and the pause handler is not called.
    if (const auto pause = _pause.lock()) {
        pause->setImage(kUnpauseImage);
    }
    if (const auto label = _pauseLabel.lock()) {
        label->setStringValue(text(kPaused));
    }
}

void MainWindowController::enablePauseButton() {
    // Lifts the disabling that a reported pause leaves behind. The status is still Stopped then,
    // so the next click resumes.
    if (const auto pause = _pause.lock()) {
        pause->setEnabled(true);
    }
}

// Closing.

void MainWindowController::closeIfConfirmed() {
    // The answer may come after the controller is gone. A strong pointer here would also let the
    // sheets, which the controller owns, keep their owner alive.
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    showEndSessionConfirmationWithCallback([weak](bool declined) {
        const auto self = weak.lock();
        if (!declined && self && self->_onCloseRequest) {
            const CloseRequestCallback request = self->_onCloseRequest;
            request();
        }
    });
}

bool MainWindowController::windowShouldClose() {
    if (!_suppressCloseConfirmation) {
        closeIfConfirmed();
    }
    // The window never closes on its own account; a confirmed answer only calls _onCloseRequest,
    // and the handler decides what follows.
    return false;
}

void MainWindowController::stopSharing() {
    if (!_suppressCloseConfirmation) {
        closeIfConfirmed();
    }
}

void MainWindowController::closeWindow() {
    // Unlike the close button, this request is also dropped in permission requester mode.
    if (!_permissionRequesterMode && !_suppressCloseConfirmation) {
        closeIfConfirmed();
    }
}

// Asks nothing and looks at neither flag; without a handler it has no effect.
void MainWindowController::forceCloseWindow() {
    if (_onCloseRequest) {
        const CloseRequestCallback request = _onCloseRequest;
        request();
    }
}

// The sheets.

void MainWindowController::showUnattendedPermissionWithCallback(AcceptedCallback callback) {
    _sheets->showUnattendedPermission(std::move(callback));
}

void MainWindowController::showFileBrowserPermissionWithCallback(AcceptedCallback callback) {
    _sheets->showFileBrowserPermission(std::move(callback));
}

// The callback's true means cancelled, whereas for the two permission sheets above true means
// accepted.
void MainWindowController::showEndSessionConfirmationWithCallback(CancelledCallback callback) {
    _sheets->showEndSessionConfirmation(std::move(callback));
}

void MainWindowController::showProxyCredentialsDialogWithProxyUrl(const std::string& proxyUrl,
                                                                  const std::string& username,
                                                                  const std::string& password,
                                                                  ProxyCredentialsCallback callback) {
    _sheets->showProxyCredentials(proxyUrl, username, password, std::move(callback));
}

// The message list.

long MainWindowController::numberOfRowsInTableView(macos::TableView& /*tableView*/) {
    return static_cast<long>(_conversation.size());
}

std::shared_ptr<macos::View> MainWindowController::viewForTableColumn(macos::TableView& tableView,
                                                                      const macos::TableColumn* /*column*/,
                                                                      long row) {
    // A row outside the conversation gets no view instead of an access past the vector's end.
    if (row < 0 || static_cast<std::size_t>(row) >= _conversation.size()) {
        return nullptr;
    }
    const std::shared_ptr<Message>& message = _conversation[static_cast<std::size_t>(row)];
    auto cell =
        std::dynamic_pointer_cast<ChatMessageCellView>(tableView.makeViewWithIdentifier(Message::cellIdentifier(message->type)));
    if (!cell) {
        return nullptr;
    }
    // Cells are reused by the table, so the message is set on each request and replaces what the
    // cell showed before.
    cell->setObjectValue(message);
    return cell;
}

double MainWindowController::heightOfRow(macos::TableView& tableView, long row) {
    auto& prototypes = prototypeCells();
    for (std::size_t kind = 0; kind < prototypes.size(); ++kind) {
        // A kind whose cell could not be made is tried again at the next call; until then its rows
        // get the fallback height.
        if (!prototypes[kind]) {
            prototypes[kind] = std::dynamic_pointer_cast<macos::TableCellView>(
                tableView.makeViewWithIdentifier(Message::cellIdentifier(static_cast<MessageType>(kind))));
        }
    }
    if (row < 0 || static_cast<std::size_t>(row) >= _conversation.size()) {
        return kFallbackRowHeight;
    }
    const std::shared_ptr<Message>& message = _conversation[static_cast<std::size_t>(row)];
    const auto table = _messageTableView.lock();
    if (!table || table->tableColumns().empty()) {
        return kFallbackRowHeight;
    }
    // The kind is used as an index unchecked; appendRow has already turned away rows of an unknown
    // kind.
    const auto& prototype = prototypes[static_cast<std::size_t>(message->type)];
    if (!prototype) {
        return kFallbackRowHeight;
    }
    // The order matters: the width comes first because text wraps to it, then the message, and the
    // layout is forced before the fitting height is read. Otherwise the height would belong to the
    // row measured before.
    prototype->setFrameSize(table->tableColumns().front().width, prototype->frameHeight());
    prototype->setObjectValue(message);
    prototype->setNeedsLayout(true);
    prototype->layoutSubtreeIfNeeded();
    return prototype->fittingHeight();
}

bool MainWindowController::shouldSelectRow(macos::TableView& /*tableView*/, long /*row*/) {
    return false;
}

void MainWindowController::conversationChanged() {
    if (const auto table = _messageTableView.lock()) {
        // Reloaded first, so that the scroll reaches the end of the new content. Progress updates
        // pass here too and also move the list to its end.
        table->reloadData();
        table->scrollToEndOfDocument();
    }
}

void MainWindowController::appendRow(std::shared_ptr<Message> message) {
    // Checked before the row is stored, since heightOfRow indexes its prototypes by the kind.
    if (!Message::messageTypeFromRawValue(static_cast<std::int64_t>(message->type))) {
        _logger->warning("A row of kind %lld is not shown", static_cast<long long>(message->type));
        return;
    }
    _conversation.push_back(std::move(message));
    conversationChanged();
}

long MainWindowController::fileTransferRow() const {
    // The index found holds only until the conversation next changes.
    for (std::size_t row = 0; row < _conversation.size(); ++row) {
        if (_conversation[row]->type == MessageType::fileTransfer) {
            return static_cast<long>(row);
        }
    }
    return -1;
}

void MainWindowController::addMessageWithMessage(const std::string& message, const std::string& sender, bool own,
                                                 std::int64_t timestamp) {
    auto row = std::make_shared<Message>(message, sender, timestamp, own ? MessageType::own : MessageType::agent);
    if (localization) {
        // With a catalogue its own name for the side replaces the sender passed in, which shows
        // only without one.
        row->sender = text(own ? kOwnSender : kAgentSender);
    }
    appendRow(std::move(row));
}

void MainWindowController::addSystemMessageWithType(std::int64_t /*type*/, std::int64_t message,
                                                    std::int64_t timestamp, const std::vector<std::string>& args) {
    if (!localization) {
        return;
    }
    // Checked before the index is formed: message 3 reads entry 2, which is text 76, while 0 and 9
    // are logged and dropped.
    if (message < 1 || message > static_cast<std::int64_t>(kSystemMessageIds.size())) {
        _logger->warning("The system message %lld is not shown", static_cast<long long>(message));
        return;
    }
    std::string shown = text(kSystemMessageIds[static_cast<std::size_t>(message - 1)]);
    // In order: a placeholder that an earlier argument brought in is filled
    // by a later one.
    for (std::size_t index = 0; index < args.size(); ++index) {
        // The first argument fills "${0}", the second "${1}". Arguments without a placeholder
        // change nothing, and placeholders without an argument stay visible.
        replaceAll(shown, "${" + std::to_string(index) + "}", args[index]);
    }
    appendRow(std::make_shared<Message>(shown, kSystemSender, timestamp, MessageType::system));
}

void MainWindowController::addFileWithFilePath(const std::string& filePath, std::int64_t timestamp) {
    std::error_code error;
    // With the error code this call does not throw; a failure is handled just below.
    const std::uintmax_t size = std::filesystem::file_size(filePath, error);
    if (error) {
        // A folder or a file gone: nothing to send, and the user is told so.
        _logger->warning("The size of the file to send cannot be read: %s",
                         common::foreignTextForLog(error.message()).c_str());
        if (_sendFileHandler) {
            handleFileTransferEnded(filePath, false);
        }
        return;
    }
    auto info = std::make_shared<Message::FileSendProgressInfo>(lastPathComponent(filePath), filePath,
                                                                static_cast<std::int64_t>(size));
    // Without a handler nothing would start the transfer, so no row is added that would then wait
    // for its end.
    if (!_sendFileHandler) {
        return;
    }
    const std::string shown = macos::byteCountFileStyle(info->bytesSent) + " / " +
                              macos::byteCountFileStyle(info->fileSize);
    auto row = std::make_shared<Message>(shown, info->fileName, timestamp, MessageType::fileTransfer);
    // Moved only now, after its sizes and name have been read for the row.
    row->fileSendProgressInfo = std::move(info);
    // The row goes in before the handler is called, so progress or an end reported from within the
    // handler already finds it.
    appendRow(std::move(row));
    const TextCallback handler = _sendFileHandler;
    handler(filePath);
}

void MainWindowController::updateFileProgressWithFilePath(const std::string& filePath, std::int64_t bytesSent) {
    const long row = fileTransferRow();
    if (row < 0) {
        return;
    }
    const std::shared_ptr<Message>& message = _conversation[static_cast<std::size_t>(row)];
    if (const auto& info = message->fileSendProgressInfo) {
        // Another path leaves the count alone, though the text is still rebuilt from the stored
        // numbers: 512 of 2048 gives "512 / 2048 bytes".
        if (info->filePath == filePath) {
            info->bytesSent = bytesSent;
        }
        message->text = std::to_string(info->bytesSent) + " / " + std::to_string(info->fileSize) + " bytes";
    }
    conversationChanged();
}

void MainWindowController::fileTransferFinishedWithFilePath(const std::string& filePath) {
    handleFileTransferEnded(filePath, true);
}

void MainWindowController::fileTransferFailedWithFilePath(const std::string& filePath) {
    handleFileTransferEnded(filePath, false);
}

void MainWindowController::handleFileTransferEnded(const std::string& filePath, bool success) {
    std::string fileName = lastPathComponent(filePath);
    const long row = fileTransferRow();
    if (row >= 0) {
        const auto& info = _conversation[static_cast<std::size_t>(row)]->fileSendProgressInfo;
        // A file row without its transfer details stays in the list, and no result is shown.
        if (!info) {
            return;
        }
        // The name is copied before the erase, because info refers into the message that the erase
        // may destroy.
        fileName = info->fileName;
        _conversation.erase(_conversation.begin() + row);
        conversationChanged();
    }
    // Tested after the removal, so the file row goes even when there is no text to report the
    // result with.
    if (!localization) {
        return;
    }
    std::string shown = text(success ? kFileTransferSucceeded : kFileTransferFailed);
    replaceAll(shown, "${0}", fileName);
    appendRow(std::make_shared<Message>(shown, kSystemSender, 0, MessageType::system));
}

}  // namespace ui
