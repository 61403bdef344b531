/*
 * Runs the status window and turns the ways of ending a session into one request to whoever set
 * the close callback. The stop button, the window's close button and closeWindow all meet in
 * closeIfConfirmed, which shows the confirmation sheet and calls the callback once the user
 * confirms; forceCloseWindow calls it directly. Nothing here closes the window itself. Button
 * titles are read from the localization object in showWindow, so that object has to be set first.
 * The dialogs are handed on to one sheets object.
 */
#include "ui/cocoa/XJMainWindowController.h"

#include "macos/appkit/Application.h"
#include "ui/LocalizationWrapper.h"

namespace quillon::ui {

namespace {

// Message ids of the window's texts.
constexpr int kStatusNormal = 53;
constexpr int kStatusPermissionRequester = 32;
constexpr int kStopSharingTitle = 41;
constexpr int kHideTitle = 34;
// The permission sheets decline when their count shows 0, ten seconds
// after they were shown.
constexpr int kCountDownLast = 0;

// The button outlets are weak, so a caller's lock gives null while no button is connected, and the
// call then does nothing. Fitting comes second because it measures the title in place at that
// moment.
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

// The sheets get a function instead of a window, so window() is asked when that function runs and
// not during construction.
XJMainWindowController::XJMainWindowController(const std::string& windowNibName)
    : macos::WindowController(windowNibName),
      _sheets(::ui::SessionSheets::create([this] { return window(); }, {kCountDownLast, false})) {}

// These names have to match the outlets and selectors in the nib; the colon is part of an action
// selector that takes its sender.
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
    // The parameter is empty after the move, so the sheets are given _loc. Button titles and the
    // status text already set stay as they are until showWindow or the status setter runs again.
    _sheets->setLocalization(_loc);
}

void XJMainWindowController::setStatusWithPermissionRequesterMode(bool permissionRequesterMode) {
    // Kept even when there is no status field to write to, because closeWindow reads it and does
    // nothing in this mode.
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
    // The sheet is answered later, through a callback, so there is no decision to return yet;
    // false keeps the window up meanwhile.
    return false;
}

void XJMainWindowController::closeWindow() {
    if (!_permissionRequesterMode) {
        closeIfConfirmed();
    }
}

void XJMainWindowController::closeIfConfirmed() {
    // With the flag set, the stop button, the close button and closeWindow have no effect: no
    // sheet and no request. forceCloseWindow ignores the flag.
    if (_suppressCloseConfirmation) {
        return;
    }
    // The sheet may be answered after the controller has gone, so the callback holds it weakly and
    // takes ownership only while it runs. The close callback is looked up at that moment, so one
    // set while the sheet is open is the one called.
    std::weak_ptr<XJMainWindowController> weak = weak_from_this();
    showEndSessionConfirmationWithCallback([weak](bool cancelled) {
        const auto self = weak.lock();
        if (!cancelled && self && self->_onCloseRequest) {
            // A copy is called, so the running function stays alive even if the request replaces
            // the stored callback.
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

void XJMainWindowController::showUnattendedPermissionWithCallback(AcceptedCallback callback) {
    _sheets->showUnattendedPermission(std::move(callback));
}

void XJMainWindowController::showFileBrowserPermissionWithCallback(AcceptedCallback callback) {
    _sheets->showFileBrowserPermission(std::move(callback));
}

void XJMainWindowController::showEndSessionConfirmationWithCallback(CancelledCallback callback) {
    _sheets->showEndSessionConfirmation(std::move(callback));
}

void XJMainWindowController::showProxyCredentialsDialogWithProxyUrl(const std::string& proxyUrl,
                                                                    const std::string& username,
                                                                    const std::string& password,
                                                                    ProxyCredentialsCallback callback) {
    _sheets->showProxyCredentials(proxyUrl, username, password, std::move(callback));
}

}  // namespace quillon::ui
