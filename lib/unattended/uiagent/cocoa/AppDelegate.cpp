/*
 * Runs the agent's status-bar menu and its dialogs. Loading the menu resource fills the two weak
 * menu outlets in connectResource, awakeFromNib then hangs the menu on a new status item, and the
 * menu's actions travel on to the view's delegate. Texts come from the message catalogue through
 * the view, so setView has to precede localize and the dialogs. Two flags, session running and
 * daemon connected, together decide whether the join item is enabled. The join and credentials
 * windows are held here and answer through callbacks, while alerts block until a button is
 * pressed.
 */
#include "unattended/uiagent/cocoa/AppDelegate.h"

#include "unattended/uiagent/cocoa/CredentialsWindowController.h"
#include "unattended/uiagent/cocoa/JoinSessionWindowController.h"
#include "unattended/uiagent/cocoa/View.h"

#include "common/localization/IMessageMap.h"
#include "common/util/Utf.h"
#include "macos/appkit/Alert.h"
#include "macos/appkit/Menu.h"
#include "macos/appkit/MenuResource.h"
#include "macos/appkit/StatusBar.h"
#include "macos/appkit/WindowResource.h"

#include <map>
#include <utility>

namespace quillon::unattended {

namespace {

constexpr const char* kStatusImage = "MenuBar";
constexpr std::size_t kPinCodeLength = 9;

// Ids in the message catalogue, looked up through text (formatted without arguments) or
// localizationForKey (the raw entry).
constexpr int kJoinPrompt = 42;
constexpr int kPinCodeLabel = 60;
constexpr int kOk = 120;
constexpr int kCancel = 3;
constexpr int kProxyPrompt = 61;
constexpr int kUsernameLabel = 95;
constexpr int kPasswordLabel = 38;
constexpr int kConfirmFirstButton = 121;
constexpr int kConfirmSecondButton = 43;

// The menu resource's item titles and the catalogue's ids for them.
const std::map<std::string, int>& menuTable() {
    // Built on the first call and shared from then on; a new menu title needs an entry here, or
    // localize leaves its key on screen.
    static const std::map<std::string, int> table{
        {"UITX_UNATTENDED_POPUP_DEVICE_GROUP_INFO", 24}, {"UITX_UNATTENDED_POPUP_BLOCK_UNBLOCK", 6},
        {"UITX_UNATTENDED_POPUP_JOIN_A_SESSION", 111},   {"UITX_UNATTENDED_POPUP_HELP", 27},
        {"UITX_UNATTENDED_POPUP_ABOUT", 51},             {"UITX_UNATTENDED_POPUP_UNINSTALL", 67},
    };
    return table;
}

}  // namespace

// The length is tested in bytes before any character is looked at. "123456789" passes, "12345678"
// fails on its length, and "12345 789" has nine bytes but fails on the space. Digits outside ASCII
// fail too, since none of their UTF-8 bytes lies between '0' and '9'.
bool isPinCode(const std::string& code) {
    if (code.size() != kPinCodeLength) {
        return false;
    }
    for (const char c : code) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

void AppDelegate::registerClass() {
    macos::registerApplicationDelegateClass(kClassName, [] { return std::make_shared<AppDelegate>(); });
}

AppDelegate::AppDelegate() = default;

// The status item exists only after awakeFromNib, so a delegate that never got that far has
// nothing to take out of the system's bar.
AppDelegate::~AppDelegate() {
    if (_statusBar) {
        macos::StatusBar::systemStatusBar().removeStatusItem(_statusBar);
    }
}

void AppDelegate::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("systemStatusBarMenu", _systemStatusBarMenu);
    connections.outlet("joinSessionMenu", _joinSessionMenu);
    connections.menuAction("onJoinSession:", [this] { onJoinSession(); });
    connections.menuAction("onShowAbout:", [this] { onShowAbout(); });
    connections.menuAction("onUninstall:", [this] { onUninstall(); });
}

void AppDelegate::awakeFromNib() {
    _statusBar = macos::StatusBar::systemStatusBar().statusItemWithLength(macos::StatusBar::kVariableStatusItemLength);
    _statusBar->setImage(kStatusImage);
    _statusBar->setHighlightMode(true);
    // The outlet is weak and must have been connected by now; without a live menu the item would
    // be given a null one.
    _statusBar->setMenu(_systemStatusBarMenu.lock());
}

// The delegate is told before the reply is returned, so whatever onQuitRequest does synchronously
// is finished before the application is allowed to end.
macos::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (_view != nullptr) {
        if (IViewDelegate* delegate = _view->getDelegate()) {
            delegate->onQuitRequest();
        }
    }
    return macos::TerminateReply::Now;
}

// Formats the catalogue entry with zero arguments and converts it to UTF-8. Without a view the
// result is empty.
std::string AppDelegate::text(int id) const {
    return _view != nullptr
               ? common::util::toString(_view->messages().getLocMessage(static_cast<std::uint32_t>(id), 0))
               : std::string();
}

std::string AppDelegate::localizationForKey(int id) const {
    if (_view == nullptr) {
        return std::string();
    }
    // The raw lookup may give null for an id, and building a wstring from null is undefined, so
    // null becomes an empty string.
    const wchar_t* raw = _view->messages().getRawMessage(static_cast<std::uint32_t>(id));
    return raw != nullptr ? common::util::toString(std::wstring(raw)) : std::string();
}

// A title that is no key comes back unchanged, which lets localize run over titles already
// translated. "UITX_UNATTENDED_POPUP_HELP" gives the text of id 27, while a plain "Help" stays
// "Help". With no view set, a known key turns into an empty title.
std::string AppDelegate::localize(const std::string& key) const {
    const auto& table = menuTable();
    const auto found = table.find(key);
    return found == table.end() ? key : text(found->second);
}

// Works in place and depth first: the current title serves as the key and is overwritten by its
// text, then a submenu, title included, gets the same treatment.
void AppDelegate::localizeMenu(macos::Menu& menu) const {
    menu.setTitle(localize(menu.title()));
    for (const auto& item : menu.itemArray()) {
        item->setTitle(localize(item->title()));
        if (const auto& submenu = item->submenu()) {
            localizeMenu(*submenu);
        }
    }
}

void AppDelegate::localize() {
    if (const auto menu = _systemStatusBarMenu.lock()) {
        localizeMenu(*menu);
    }
}

void AppDelegate::hideJoinSessionMenu() {
    if (const auto item = _joinSessionMenu.lock()) {
        item->setHidden(true);
    }
}

void AppDelegate::changeJoinSessionAvailability(bool running) {
    _sessionRunning = running;
    updateJoinSessionAvailability();
}

void AppDelegate::changeDaemonConnection(bool connected) {
    _daemonConnected = connected;
    updateJoinSessionAvailability();
}

// Recomputed from both flags on each change, so the order in which the two reports arrive doesn't
// matter. Connected with no session gives enabled; connected with a session, or not connected at
// all, gives disabled. Hiding the item is separate and isn't undone here.
void AppDelegate::updateJoinSessionAvailability() {
    if (const auto item = _joinSessionMenu.lock()) {
        item->setEnabled(_daemonConnected && !_sessionRunning);
    }
}

void AppDelegate::requestShowAbout() {
    macos::Application& application = macos::Application::shared();
    // Activation comes first so that the panel doesn't open behind another application's windows.
    application.activateIgnoringOtherApps(true);
    application.orderFrontStandardAboutPanel();
}

void AppDelegate::onJoinSession() {
    // Without a delegate nobody could take the code, so the user isn't asked for one.
    if (_view == nullptr || _view->getDelegate() == nullptr) {
        return;
    }
    JoinSessionWindowController::Texts texts{localizationForKey(kPinCodeLabel), localizationForKey(kOk),
                                             localizationForKey(kCancel)};
    // Assigning the new controller releases this delegate's hold on an earlier join window. The
    // pointer is kept after the answer too, until the next join request replaces it.
    _joinSessionWindowController = JoinSessionWindowController::create(
        text(kJoinPrompt), std::string(), std::move(texts),
        [this](bool confirmed, const std::string& pinCode) { joinSession(confirmed, pinCode); });
    _joinSessionWindowController->showWindow();
}

void AppDelegate::joinSession(bool confirmed, const std::string& pinCode) const {
    // Anything but nine digits is dropped without a word.
    if (!confirmed || !isPinCode(pinCode) || _view == nullptr) {
        return;
    }
    // The delegate is looked up again because it may have been cleared while the dialog was open.
    if (IViewDelegate* delegate = _view->getDelegate()) {
        delegate->onViewJoinSession(pinCode);
    }
}

void AppDelegate::onShowAbout() {
    if (_view != nullptr) {
        if (IViewDelegate* delegate = _view->getDelegate()) {
            delegate->onViewAbout();
        }
    }
}

void AppDelegate::onUninstall() {
    if (_view != nullptr) {
        if (IViewDelegate* delegate = _view->getDelegate()) {
            delegate->onViewUninstall();
        }
    }
}

void AppDelegate::showProxyCredentialsDialog(const std::string& description, const std::string& username,
                                             const std::string& password, ProxyCredentialsBlock callback) {
    // The held pointer doubles as the mark that a dialog is open; the answer below clears it.
    if (_credentialsWindowController) {
        return;
    }
    std::string prompt;
    if (_view != nullptr) {
        // The wide string is a named local so that the pointer passed as the message's one
        // argument stays valid during the call.
        const std::wstring argument = common::util::toWideString(description);
        prompt = common::util::toString(
            _view->messages().getLocMessage(static_cast<std::uint32_t>(kProxyPrompt), 1, argument.c_str()));
    }
    CredentialsWindowController::Texts texts{localizationForKey(kUsernameLabel), localizationForKey(kPasswordLabel),
                                             localizationForKey(kOk), localizationForKey(kCancel)};
    _credentialsWindowController = CredentialsWindowController::create(
        prompt, username, password, std::move(texts),
        [this, callback = std::move(callback)](bool cancelled, const std::string& user, const std::string& pass) {
            // Cleared before the callback runs, so that the callback can itself ask for
            // credentials again and get a new window. The controller keeps itself alive for the
            // rest of the click.
            _credentialsWindowController.reset();
            callback(cancelled, user, pass);
        });
    _credentialsWindowController->showWindow();
}

void AppDelegate::showConfirmDialog(const std::string& title, const std::string& text, ConfirmedBlock callback) {
    const auto alert = macos::Alert::create();
    alert->setMessageText(title);
    alert->setInformativeText(text);
    // The parameter named text hides the member function, hence the explicit this. The order of
    // the two buttons matters, because the response below tells them apart by position.
    alert->addButtonWithTitle(this->text(kConfirmFirstButton));
    alert->addButtonWithTitle(this->text(kConfirmSecondButton));
    const macos::ModalResponse response = alert->runModal();
    // The callback runs before this method returns; a response other than the second button, the
    // first one included, counts as a refusal.
    callback(response == macos::kAlertSecondButtonReturn);
}

void AppDelegate::showMessage(const std::string& title, const std::string& text) {
    const auto alert = macos::Alert::create();
    alert->setMessageText(title);
    alert->setInformativeText(text);
    alert->addButtonWithTitle(localizationForKey(kOk));
    alert->runModal();
}

}  // namespace quillon::unattended
