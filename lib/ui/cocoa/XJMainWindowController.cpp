#include "ui/cocoa/XJMainWindowController.h"

#include "macos/appkit/Application.h"
#include "ui/LocalizationWrapper.h"
#include "ui/SheetAlerts.h"
#include "ui/cocoa/XJCredentialsViewController.h"

namespace quillon::ui {

namespace {

// Message ids of the window's texts.
constexpr int kStatusNormal = 53;
constexpr int kStatusPermissionRequester = 32;
constexpr int kStopSharingTitle = 41;
constexpr int kHideTitle = 34;
constexpr int kUnattendedPermissionMessage = 74;
constexpr int kUnattendedPermissionInformative = 52;
constexpr int kUnattendedPermissionAccept = 80;
constexpr int kFileBrowserPermissionMessage = 72;
constexpr int kFileBrowserPermissionAccept = 89;
constexpr int kPermissionDecline = 5;
constexpr int kEndSessionMessage = 93;
constexpr int kEndSessionInformative = 98;
constexpr int kEndSessionConfirm = 43;
constexpr int kEndSessionCancel = 121;
constexpr int kProxyMessage = 61;
constexpr int kProxyUsernameLabel = 95;
constexpr int kProxyPasswordLabel = 38;
constexpr int kProxyAccept = 120;
constexpr int kProxyCancel = 3;

// The second button counts from 9 and declines when it shows 0, ten
// seconds after the sheet was shown.
constexpr int kCountDownFrom = 9;
constexpr int kCountDownLast = 0;

void setTitleAndFit(const std::shared_ptr<macos::Button>& button, const std::string& title) {
    if (button) {
        button->setTitle(title);
        button->sizeToFit();
    }
}

}  // namespace

std::shared_ptr<XJMainWindowController> XJMainWindowController::create(const std::string& windowNibName) {
    return std::shared_ptr<XJMainWindowController>(new XJMainWindowController(windowNibName));
}

XJMainWindowController::XJMainWindowController(const std::string& windowNibName)
    : macos::WindowController(windowNibName) {}

void XJMainWindowController::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("stopSharing", _stopSharing);
    connections.outlet("hide", _hide);
    connections.outlet("statusText", _statusText);
    connections.action("onStopSharing:", [this](macos::Control&) { onStopSharing(); });
    connections.action("onHide:", [this](macos::Control&) { onHide(); });
}

void XJMainWindowController::windowDidLoad() {
    // The window is this controller's own, so it never outlives it.
    window()->setShouldClose([this] { return windowShouldClose(); });
}

std::string XJMainWindowController::text(int id) const {
    return _loc ? _loc->getLocMessage(id) : std::string();
}

void XJMainWindowController::setLocalizationWithLoc(std::shared_ptr<::ui::LocalizationWrapper> localization) {
    _loc = std::move(localization);
}

void XJMainWindowController::setStatusWithPermissionRequesterMode(bool permissionRequesterMode) {
    _permissionRequesterMode = permissionRequesterMode;
    if (const auto status = _statusText.lock()) {
        status->setStringValue(text(permissionRequesterMode ? kStatusPermissionRequester : kStatusNormal));
    }
}

void XJMainWindowController::showWindow() {
    macos::WindowController::showWindow();
    setTitleAndFit(_stopSharing.lock(), text(kStopSharingTitle));
    setTitleAndFit(_hide.lock(), text(kHideTitle));
    macos::Window* shown = window();
    if (shown == nullptr) {
        return;
    }
    shown->setLevel(macos::kFloatingWindowLevel);
    macos::Application::shared().activateIgnoringOtherApps(true);
    shown->makeKeyAndOrderFront();
}

void XJMainWindowController::setTitleWithTitle(const std::string& title) {
    if (macos::Window* shown = window()) {
        shown->setTitle(title);
    }
}

void XJMainWindowController::suppressConfirmationDialog() {
    _suppressCloseConfirmation = true;
}

void XJMainWindowController::setCloseRequestWithCallback(CloseRequestCallback callback) {
    _onCloseRequest = std::move(callback);
}

void XJMainWindowController::onHide() {
    if (macos::Window* shown = window()) {
        shown->miniaturize();
    }
}

void XJMainWindowController::onStopSharing() {
    closeIfConfirmed();
}

bool XJMainWindowController::windowShouldClose() {
    closeIfConfirmed();
    return false;
}

void XJMainWindowController::closeWindow() {
    if (!_permissionRequesterMode) {
        closeIfConfirmed();
    }
}

void XJMainWindowController::closeIfConfirmed() {
    if (_suppressCloseConfirmation) {
        return;
    }
    std::weak_ptr<XJMainWindowController> weak = weak_from_this();
    showEndSessionConfirmationWithCallback([weak](bool cancelled) {
        const auto self = weak.lock();
        if (!cancelled && self && self->_onCloseRequest) {
            const CloseRequestCallback request = self->_onCloseRequest;
            request();
        }
    });
}

void XJMainWindowController::forceCloseWindow() {
    if (_onCloseRequest) {
        const CloseRequestCallback request = _onCloseRequest;
        request();
    }
}

void XJMainWindowController::beginSheet(const std::shared_ptr<macos::Alert>& alert,
                                        macos::Alert::Completion completion) {
    if (macos::Window* shown = window()) {
        alert->beginSheetModalForWindow(*shown, std::move(completion));
    }
}

void XJMainWindowController::showPermissionSheet(int messageText, int informativeText, int firstButton,
                                                 AcceptedCallback callback) {
    const auto alert =
        ::ui::makeCriticalAlert(text(messageText), informativeText < 0 ? std::string() : text(informativeText),
                                {text(firstButton), text(kPermissionDecline)});
    beginSheet(alert, [callback = std::move(callback)](macos::ModalResponse response) {
        callback(response == macos::kAlertFirstButtonReturn);
    });
    if (alert->window().sheetParent() != nullptr) {
        addTimerToButton(alert->buttons()[1], kCountDownFrom, alert);
    }
}

void XJMainWindowController::showUnattendedPermissionWithCallback(AcceptedCallback callback) {
    showPermissionSheet(kUnattendedPermissionMessage, kUnattendedPermissionInformative, kUnattendedPermissionAccept,
                        std::move(callback));
}

void XJMainWindowController::showFileBrowserPermissionWithCallback(AcceptedCallback callback) {
    showPermissionSheet(kFileBrowserPermissionMessage, -1, kFileBrowserPermissionAccept, std::move(callback));
}

void XJMainWindowController::showEndSessionConfirmationWithCallback(CancelledCallback callback) {
    const auto alert = ::ui::makeCriticalAlert(text(kEndSessionMessage), text(kEndSessionInformative),
                                               {text(kEndSessionConfirm), text(kEndSessionCancel)});
    beginSheet(alert, [callback = std::move(callback)](macos::ModalResponse response) {
        callback(response != macos::kAlertFirstButtonReturn);
    });
}

void XJMainWindowController::showProxyCredentialsDialogWithProxyUrl(const std::string& proxyUrl,
                                                                    const std::string& username,
                                                                    const std::string& password,
                                                                    ProxyCredentialsCallback callback) {
    const auto credentials =
        XJCredentialsViewController::create(text(kProxyUsernameLabel), text(kProxyPasswordLabel), username, password);
    const std::string message = _loc ? _loc->getLocMessage(kProxyMessage, proxyUrl) : std::string();
    const auto alert = ::ui::makeCriticalAlert(message, std::string(), {text(kProxyAccept), text(kProxyCancel)});
    alert->setAccessoryView(credentials->view());
    beginSheet(alert, [credentials, callback = std::move(callback)](macos::ModalResponse response) {
        callback(response != macos::kAlertFirstButtonReturn, credentials->username(), credentials->password());
    });
}

void XJMainWindowController::addTimerToButton(const std::shared_ptr<macos::Button>& button, int countDownFrom,
                                              const std::shared_ptr<macos::Alert>& alertOfButton) {
    std::weak_ptr<XJMainWindowController> weak = weak_from_this();
    ::ui::scheduleCountDown(button, countDownFrom, alertOfButton, [weak](macos::Timer& timer) {
        if (const auto self = weak.lock()) {
            self->periodicallySetButtonTitle(timer);
        } else {
            // Its window has gone, and with it the sheet.
            timer.invalidate();
        }
    });
}

void XJMainWindowController::periodicallySetButtonTitle(macos::Timer& timer) {
    ::ui::countDownTick(timer, kCountDownLast, [this](macos::Alert& alert) {
        if (macos::Window* shown = window()) {
            shown->endSheet(alert.window(), macos::kModalResponseAbort);
        }
    });
}

}  // namespace quillon::ui
