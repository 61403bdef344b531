/*
 * Turns the logic's calls into messages to one Cocoa main window and hands the window's answers
 * back in the callers' own types. The constructor only queues the creation of the window, because
 * the application delegate that makes it comes from the menu resource loaded afterwards. When the
 * queued step runs, it stores the window controller, wires the close request, calls the
 * constructed handler and checks permissions. From then on, an operation that needs the window
 * goes through the stored controller and does nothing if there is none.
 */
#include "ui/view/View.h"

#include "common/events/IEventBus.h"
#include "common/permissions/PermissionRequester.h"
#include "common/util/CocoaStrings.h"
#include "common/util/Utf.h"
#include "macos/ProcessInfo.h"
#include "macos/RunLoop.h"
#include "macos/UrlOpener.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/MenuResource.h"
#include "ui/cocoa/XJAppDelegate.h"

namespace quillon::ui {

namespace {

using ScreenShareState = interprocess::ipcmessages::ScreenShare::State;

constexpr const char* kMainMenuResource = "XJMainMenu";
constexpr const char* kPermissionRequesterQueue = "permissionRequester";

// As a string object made from UTF-8 gives it back: text that is not
// well-formed makes no string, so it shows as nothing.
std::string cocoaText(const std::string& text) {
    return common::util::toString(common::util::toCocoaString(text));
}

}  // namespace

std::unique_ptr<IAppletUiProvider> CocoaAppletUiProvider::create(const std::wstring& language,
                                                                 common::ITaskScheduler& scheduler,
                                                                 MainWindowStyle style) {
    return std::make_unique<View>(language, scheduler, style);
}

View::View(const std::wstring& language, common::ITaskScheduler& scheduler, MainWindowStyle style)
    : _scheduler(scheduler),
      _language(language),
      _legacy(style == MainWindowStyle::Legacy),
      _self(std::make_shared<View*>(this)) {
    // Queued, not called: the delegate does not exist before the resource below is loaded, and a
    // caller can set the constructed handler only once this constructor has returned.
    postWhileAlive([](View& view) { view.createMainWindow(); });
    // A foreground application owns a menu bar and can show windows.
    macos::transformProcessType(macos::ProcessType::ForegroundApplication);
    // Registered ahead of the load, because loading the resource creates an instance of this
    // class.
    XJAppDelegate::registerClass();
    // The resource makes the application's delegate and its menu.
    macos::loadMenuResource(kMainMenuResource);
}

// The window's close callback and the event subscription hold a bare this, so the window and the
// connections are let go while the View is still whole. Dropping _self turns blocks still waiting
// on the run loop into no-ops.
View::~View() {
    if (XJAppDelegate* delegate = appDelegate()) {
        delegate->destroyMainWindowController();
    }
    _windowController.reset();
    _connections.clear();
    _language.clear();
    _constructedHandler = nullptr;
    _self.reset();
}

// _self is a small shared cell holding the View's address, and a block gets only a weak reference
// to it. Once the destructor has dropped the cell, lock() gives null and the block is skipped. The
// lock keeps the cell alive, not the View, so blocks and destructor must run on the same thread.
// The cell holds a plain View*, which lets const methods post blocks that change the View.
void View::postWhileAlive(std::function<void(View& view)> block) const {
    std::weak_ptr<View*> weak = _self;
    macos::Application::shared().runLoop().post([weak, block = std::move(block)] {
        if (const auto self = weak.lock()) {
            block(**self);
        }
    });
}

// Null when the application has no delegate or one of another class, so callers test the result.
XJAppDelegate* View::appDelegate() {
    return dynamic_cast<XJAppDelegate*>(macos::Application::shared().delegate().get());
}

void View::createMainWindow() {
    if (XJAppDelegate* delegate = appDelegate()) {
        _windowController = delegate->createMainWindowController(
            common::util::toString(_language), _legacy ? MainWindowStyle::Legacy : MainWindowStyle::Chat);
    }
    if (_windowController) {
        _windowController->setCloseRequestWithCallback([this] { onCloseRequest(UiCloseType::EndSession); });
    }
    // The handler runs from a copy, so it may set a new constructed handler without destroying the
    // function being executed. It comes after the controller is stored, which makes it the
    // earliest point at which message handlers set through this View take hold.
    if (_constructedHandler) {
        const std::function<void()> handler = _constructedHandler;
        handler();
    }
    initPermissionRequesterWindowIfNeeded();
}

// With everything granted, the requester dies here and no subscription is made. Otherwise the
// window enters permission mode until the grant event arrives, and the requester passes to the
// delegate's controller.
void View::initPermissionRequesterWindowIfNeeded() {
    auto requester = std::make_unique<common::PermissionRequester>(_scheduler.getTaskQueue(kPermissionRequesterQueue));
    if (requester->areAllPermissionsGranted()) {
        if (_windowController) {
            _windowController->setStatusWithPermissionRequesterMode(false);
        }
        return;
    }
    if (_windowController) {
        _windowController->setStatusWithPermissionRequesterMode(true);
    }
    // Subscribed before the permission controller is created, so a grant announced while it starts
    // up is already heard. The scoped connection ends the subscription with the View, on which the
    // captured this depends.
    _connections.push_back(common::events::IEventBus::instance().subscribe<common::events::AllPermissionsGranted>(
        [this](const std::shared_ptr<common::events::AllPermissionsGranted>&) {
            if (_windowController) {
                _windowController->setStatusWithPermissionRequesterMode(false);
            }
        }));
    if (XJAppDelegate* delegate = appDelegate()) {
        delegate->createPermissionRequesterController(std::move(requester));
    }
}

// Has an effect only if set before createMainWindow runs, because that is the one place that calls
// it.
void View::setConstructedHandler(std::function<void()>&& handler) {
    _constructedHandler = std::move(handler);
}

// A null closeable, or one that is not an IUiApplication, leaves _application null, and close
// requests are then ignored. The pointer is not owned, so the application must outlive its use
// here.
void View::setApplicationCloser(Closeable* closeable) {
    _application = dynamic_cast<IUiApplication*>(closeable);
}

void View::setTitle(std::string title) {
    postWhileAlive([title = cocoaText(title)](View& view) {
        if (view._windowController) {
            view._windowController->setTitleWithTitle(title);
        }
    });
}

// Without a window the callback is dropped uncalled, so a caller must not count on an answer; the
// other dialogs behave the same way. The credentials cross as narrow strings and are widened again
// on the way back.
void View::showProxyCredentialsDialog(const std::wstring& username, const std::wstring& password,
                                      const std::string& proxy, ProxyCredentialsCallback callback) const {
    if (!_windowController) {
        return;
    }
    _windowController->showProxyCredentialsDialogWithProxyUrl(
        cocoaText(proxy), common::util::toString(username), common::util::toString(password),
        [callback = std::move(callback)](bool cancelled, const std::string& user, const std::string& pass) {
            callback(cancelled, common::util::toWideString(user), common::util::toWideString(pass));
        });
}

void View::showUnattendedPermissionDialog(AcceptedCallback callback) const {
    if (_windowController) {
        _windowController->showUnattendedPermissionWithCallback(std::move(callback));
    }
}

void View::showFileBrowserPermissionDialog(AcceptedCallback callback) const {
    if (_windowController) {
        _windowController->showFileBrowserPermissionWithCallback(std::move(callback));
    }
}

void View::showEndSessionConfirmationDialog(ConfirmedCallback callback) const {
    // The window answers whether the user cancelled; the caller asks whether
    // the user confirmed.
    if (_windowController) {
        // For example, the window's cancelled = false reaches the caller as confirmed = true.
        _windowController->showEndSessionConfirmationWithCallback(
            [callback = std::move(callback)](bool cancelled) { callback(!cancelled); });
    }
}

void View::openUrl(const std::string& url) const {
    if (macos::isOpenableUrl(url)) {
        macos::urlOpener().openURL(url);
    }
}

void View::sharedScreenChanged(const interprocess::ipcmessages::DisplayChanged& message) const {
    if (!_windowController) {
        return;
    }
    switch (message.state) {
        case ScreenShareState::TechnicianStarted:
        case ScreenShareState::CustomerEnded:
            _windowController->setScreenSharingStatusWithIsPaused(true);
            break;
        case ScreenShareState::TechnicianEnded:
        case ScreenShareState::CustomerStarted:
            _windowController->setScreenSharingStatusWithIsPaused(false);
            break;
        default:
            break;
    }
}

void View::forcePauseCustomerScreenSharing() const {
    // Queued behind the creation step, like the title.
    postWhileAlive([](View& view) {
        if (view._windowController) {
            view._windowController->forcePauseCustomerScreenSharing();
        }
    });
}

void View::enablePauseButton() const {
    if (_windowController) {
        _windowController->enablePauseButton();
    }
}

void View::onRebooting() {
    if (_windowController) {
        _windowController->suppressConfirmationDialog();
    }
}

void View::onCloseRequest(UiCloseType type) {
    if (_application != nullptr) {
        _application->closeRequest(type);
    }
}

void View::showWindow() {
    if (_windowController) {
        _windowController->showWindow();
    }
}

void View::reconnecting() {
    if (_windowController) {
        _windowController->reconnecting();
    }
}

void View::connected() {
    if (_windowController) {
        _windowController->connected();
    }
}

void View::setSendMessageHandler(std::function<void(std::string text)>&& handler) {
    if (_windowController) {
        _windowController->setSendMessageHandlerWithCallback(
            [handler = std::move(handler)](const std::string& text) { handler(text); });
    }
}

void View::setFileSendRequestHandler(std::function<void(const std::string& path)>&& handler) {
    if (_windowController) {
        _windowController->setFileSendRequestHandlerWithCallback(
            [handler = std::move(handler)](const std::string& path) { handler(path); });
    }
}

void View::setPauseSessionHandler(std::function<void(bool paused)>&& handler) {
    if (_windowController) {
        _windowController->setPauseSessionHandlerWithCallback(std::move(handler));
    }
}

void View::addMessage(const std::string& sender, const std::string& message, bool own, std::int64_t timestamp) {
    if (_windowController) {
        // The window takes the message before the sender, the reverse of this method's order. Both
        // are strings, so a swap would compile unnoticed.
        _windowController->addMessageWithMessage(cocoaText(message), cocoaText(sender), own, timestamp);
    }
}

void View::addSystemMessage(common::SystemMessageType type, common::SystemMessage message, std::int64_t timestamp,
                            const std::vector<std::string>& args) {
    if (!_windowController) {
        return;
    }
    std::vector<std::string> texts;
    texts.reserve(args.size());
    // Each argument yields one entry, even when its text is malformed, so positions in the list
    // stay as the caller set them.
    for (const std::string& arg : args) {
        texts.push_back(cocoaText(arg));
    }
    _windowController->addSystemMessageWithType(static_cast<std::int64_t>(type), static_cast<std::int64_t>(message),
                                                timestamp, texts);
}

void View::addFile(const std::string& /*sender*/, const std::string& /*name*/, const std::string& path,
                   std::int64_t timestamp, std::int64_t /*size*/) {
    if (_windowController) {
        // The file messages that follow carry the same path to say which file they mean. They too
        // pass it through cocoaText, so its spelling stays the same.
        _windowController->addFileWithFilePath(cocoaText(path), timestamp);
    }
}

void View::updateFileProgress(const std::string& path, std::int64_t bytesSent) {
    if (_windowController) {
        _windowController->updateFileProgressWithFilePath(cocoaText(path), bytesSent);
    }
}

void View::fileTransferFinished(const std::string& path) {
    if (_windowController) {
        _windowController->fileTransferFinishedWithFilePath(cocoaText(path));
    }
}

void View::fileTransferFailed(const std::string& path) {
    if (_windowController) {
        _windowController->fileTransferFailedWithFilePath(cocoaText(path));
    }
}

void View::fileTransferCancelled(const std::string& /*guid*/, const std::string& /*cancelledBy*/) {}

void View::setCancelFileSendHandler(std::function<void(std::string guid)>&& /*handler*/) {}

void View::setDownloadFileHandler(std::function<void(std::string guid, std::string path)>&& /*handler*/) {}

}  // namespace quillon::ui
