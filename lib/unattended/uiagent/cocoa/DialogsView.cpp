/*
 * Implements the agent's user interface by passing each request on to the object that shows it.
 * Menu state and the About panel go to the status-bar view, alerts and the credentials dialog to
 * the application delegate, and the permission window is created and held here. Texts are fetched
 * from the catalogue as wide strings and converted to UTF-8 on the way to the window layer, while
 * typed credentials are converted back.
 */
#include "unattended/uiagent/cocoa/DialogsView.h"

#include "unattended/uiagent/cocoa/AppDelegate.h"

#include "common/localization/IMessageMap.h"
#include "common/permissions/IPermissionRequester.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/Utf.h"
#include "unattended/sharedui/XJPermissionWindowController.h"

#include <utility>

namespace quillon::unattended {

namespace {

constexpr const char* kPermissionWindowResource = "XJPermissionWindowController";
// What the uninstall confirmation names.
constexpr const wchar_t* kProductName = L"KelvoroRemoteUnattended";
// Catalogue ids; the two uninstall texts take the product name as their one argument, the two
// others take none.
constexpr int kUninstallTitle = 14;
constexpr int kUninstallText = 107;
constexpr int kNotDeliveredTitle = 122;
constexpr int kNotDeliveredText = 123;

}  // namespace

std::unique_ptr<IUnattendedUiProvider> CocoaUnattendedUiProvider::create(common::IMessageMap& messages,
                                                                         std::unique_ptr<common::ITaskQueue> queue,
                                                                         PopupMenuItemStatus status) {
    return std::make_unique<DialogsView>(messages, std::move(queue), status);
}

DialogsView::DialogsView(common::IMessageMap& messages, std::unique_ptr<common::ITaskQueue> queue,
                         PopupMenuItemStatus status)
    : _messages(messages), _view(messages, std::move(queue), status) {
    _view.init();
}

// The permission window goes first, while the view and the catalogue reference still exist. The
// view's delegate is then cleared so that nothing is reported to it during the teardown that
// follows.
DialogsView::~DialogsView() {
    _permissionWindow.reset();
    _view.setDelegate(nullptr);
}

std::string DialogsView::text(int id) const {
    return common::util::toString(_messages.getLocMessage(static_cast<std::uint32_t>(id), 0));
}

void DialogsView::sessionStateChanged(bool sessionIsRunning) { _view.sessionStateChanged(sessionIsRunning); }

void DialogsView::daemonConnectionChanged(bool connected) { _view.daemonConnectionChanged(connected); }

void DialogsView::showRequestNotDelivered() {
    if (AppDelegate* delegate = View::appDelegate()) {
        delegate->showMessage(text(kNotDeliveredTitle), text(kNotDeliveredText));
    }
}

// Both fields start out empty. Without an application delegate no dialog appears and the callback
// isn't run.
void DialogsView::getProxyCredentialsDialog(const std::string& message, ProxyCredentialsCallback callback) {
    if (AppDelegate* delegate = View::appDelegate()) {
        delegate->showProxyCredentialsDialog(
            message, std::string(), std::string(),
            [callback = std::move(callback)](bool cancelled, const std::string& username, const std::string& password) {
                // The cancelled flag passes through unchanged; on Cancel both strings arrive
                // empty.
                callback(cancelled, common::util::toWideString(username), common::util::toWideString(password));
            });
    }
}

// Hands over the delegate as it stands at this call, so the provider's own delegate has to be set
// beforehand.
void DialogsView::setDelegateForSystray() { _view.setDelegate(getDelegate()); }

void DialogsView::getUninstallConfirmDialog(ConfirmedCallback callback) {
    // The count 1 tells the catalogue how many arguments follow, so it must match the single
    // product name passed.
    getConfirmDialog(_messages.getLocMessage(kUninstallTitle, 1, kProductName),
                     _messages.getLocMessage(kUninstallText, 1, kProductName), std::move(callback));
}

// The alert is modal, so the callback has already run with the user's choice when this returns.
void DialogsView::getConfirmDialog(const std::wstring& title, const std::wstring& text, ConfirmedCallback callback) {
    if (AppDelegate* delegate = View::appDelegate()) {
        delegate->showConfirmDialog(common::util::toString(title), common::util::toString(text), std::move(callback));
    }
}

bool DialogsView::getPermissionRequestDialog(std::unique_ptr<common::IPermissionRequester> requester) {
    auto texts = PermissionWindowTexts::fromCatalogue([this](int id) { return text(id); });
    // A new request replaces the window held from an earlier one. The requester's ownership passes
    // to the window's controller.
    _permissionWindow = std::make_shared<XJPermissionWindowController>(kPermissionWindowResource, std::move(requester),
                                                                        std::move(texts));
    _permissionWindow->showWindow();
    // True says that the window was put up, not that a permission was granted; the call doesn't
    // wait for the user.
    return true;
}

void DialogsView::showAbout() { _view.showAbout(); }

}  // namespace quillon::unattended
