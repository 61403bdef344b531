/*
 * Builds critical alerts from catalogue texts and attaches them to whatever window the owner's
 * function returns at that moment. The button pressed comes back through the alert's completion,
 * which turns it into a bool for the caller's callback. Permission sheets also start a repeating
 * timer whose record carries the button, count and alert from tick to tick; its last tick ends the
 * sheet, so a timeout reaches the callback by the same path as a click. When no sheet can be
 * shown, the callback is not run.
 */
#include "ui/SessionSheets.h"

#include "ui/LocalizationWrapper.h"
#include "ui/XJCredentialsViewController.h"

#include <chrono>
#include <vector>

namespace ui {

namespace {

// Message ids of the sheets' texts.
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
// Not a catalogue id: text() answers it with an empty string and makes no lookup.
constexpr int kNoText = -1;

constexpr int kCountDownFrom = 9;
constexpr std::chrono::milliseconds kCountDownInterval{1000};

// The order of the titles matters: the completions below compare the response with
// kAlertFirstButtonReturn, so the confirming button has to come first.
std::shared_ptr<macos::Alert> criticalAlert(const std::string& messageText, const std::string& informativeText,
                                            const std::vector<std::string>& buttonTitles) {
    auto alert = macos::Alert::create();
    alert->setIcon(macos::kImageNameApplicationIcon);
    alert->setAlertStyle(macos::Alert::Style::Critical);
    alert->setMessageText(messageText);
    alert->setInformativeText(informativeText);
    for (const std::string& title : buttonTitles) {
        alert->addButtonWithTitle(title);
    }
    return alert;
}

}  // namespace

// The constructor is private, which rules out std::make_shared. The object must be held by a
// shared_ptr, since addTimerToButton relies on weak_from_this.
std::shared_ptr<SessionSheets> SessionSheets::create(std::function<macos::Window*()> window, Options options) {
    return std::shared_ptr<SessionSheets>(new SessionSheets(std::move(window), options));
}

SessionSheets::SessionSheets(std::function<macos::Window*()> window, Options options)
    : _window(std::move(window)), _options(options) {}

std::string SessionSheets::text(int id) const {
    return _localization && id != kNoText ? _localization->getLocMessage(id) : std::string();
}

// Without a window the completion is dropped unrun, and nothing is returned to say so;
// showPermission finds out by looking at the alert's sheetParent.
void SessionSheets::beginSheet(const std::shared_ptr<macos::Alert>& alert, macos::Alert::Completion completion) {
    if (macos::Window* window = _window()) {
        alert->beginSheetModalForWindow(*window, std::move(completion));
    }
}

// Both permission requests go through here and differ only in their texts. Only the first button
// accepts; the abort response sent by the count-down gives false, just as the second button does.
void SessionSheets::showPermission(int messageText, int informativeText, int firstButton,
                                   MainWindowControllerProtocol::AcceptedCallback callback) {
    if (!canShow()) {
        return;
    }
    const auto alert =
        criticalAlert(text(messageText), text(informativeText), {text(firstButton), text(kPermissionDecline)});
    beginSheet(alert, [callback = std::move(callback)](macos::ModalResponse response) {
        callback(response == macos::kAlertFirstButtonReturn);
    });
    // This test has to follow beginSheet: a sheet parent shows that the alert was attached, so no
    // timer is started for a sheet that never appeared.
    if (alert->window().sheetParent() != nullptr) {
        // Index 1 is the declining button, the second title passed above.
        addTimerToButton(alert->buttons()[1], kCountDownFrom, alert);
    }
}

void SessionSheets::showUnattendedPermission(MainWindowControllerProtocol::AcceptedCallback callback) {
    showPermission(kUnattendedPermissionMessage, kUnattendedPermissionInformative, kUnattendedPermissionAccept,
                   std::move(callback));
}

void SessionSheets::showFileBrowserPermission(MainWindowControllerProtocol::AcceptedCallback callback) {
    showPermission(kFileBrowserPermissionMessage, kNoText, kFileBrowserPermissionAccept, std::move(callback));
}

void SessionSheets::showEndSessionConfirmation(MainWindowControllerProtocol::CancelledCallback callback) {
    if (!canShow()) {
        return;
    }
    const auto alert = criticalAlert(text(kEndSessionMessage), text(kEndSessionInformative),
                                     {text(kEndSessionConfirm), text(kEndSessionCancel)});
    // The sense is the reverse of the permission sheets: true means cancelled, and any response
    // but the first button counts as that.
    beginSheet(alert, [callback = std::move(callback)](macos::ModalResponse response) {
        callback(response != macos::kAlertFirstButtonReturn);
    });
}

void SessionSheets::showProxyCredentials(const std::string& proxyUrl, const std::string& username,
                                         const std::string& password,
                                         MainWindowControllerProtocol::ProxyCredentialsCallback callback) {
    if (!canShow()) {
        return;
    }
    const auto credentials =
        XJCredentialsViewController::create(text(kProxyUsernameLabel), text(kProxyPasswordLabel), username, password);
    // text() takes no argument for the message, so the lookup with the proxy's address is made
    // here, under the same guard against a missing catalogue.
    const std::string message = _localization ? _localization->getLocMessage(kProxyMessage, proxyUrl) : std::string();
    const auto alert = criticalAlert(message, std::string(), {text(kProxyAccept), text(kProxyCancel)});
    alert->setAccessoryView(credentials->view());
    // Capturing the controller keeps it alive while the sheet is up. Its create method holds it
    // only weakly for the later filling of the fields, and the completion still has to read the
    // inputs. Both texts are passed on even when the user cancels.
    beginSheet(alert, [credentials, callback = std::move(callback)](macos::ModalResponse response) {
        callback(response != macos::kAlertFirstButtonReturn, credentials->username(), credentials->password());
    });
}

void SessionSheets::addTimerToButton(const std::shared_ptr<macos::Button>& button, int countDownFrom,
                                     const std::shared_ptr<macos::Alert>& alert) {
    auto record = std::make_shared<CountDownRecord>();
    record->button = button;
    record->countDownFrom = countDownFrom;
    record->buttonTitle = button ? button->title() : std::string();
    record->alert = alert;
    // The timer holds this object weakly, so a running count-down does not prolong its life; the
    // record, in contrast, owns the button and the alert.
    std::weak_ptr<SessionSheets> weak = weak_from_this();
    macos::Timer::scheduledTimer(kCountDownInterval, true, record, [weak](macos::Timer& timer) {
        if (const auto self = weak.lock()) {
            self->periodicallySetButtonTitle(timer);
        } else {
            // Its window has gone, and with it the sheet.
            timer.invalidate();
        }
    });
}

void SessionSheets::periodicallySetButtonTitle(macos::Timer& timer) {
    // The cast matches only this exact type. The record here is the one nested in SessionSheets,
    // so a timer carrying another struct of the same name yields null and is ignored.
    const auto* carried = std::any_cast<std::shared_ptr<CountDownRecord>>(&timer.userInfo());
    if (carried == nullptr || !*carried || !(*carried)->button || !(*carried)->alert) {
        return;
    }
    // A reference into the shared record, so the decrement below is still there at the next tick.
    CountDownRecord& record = **carried;
    // Built from the saved title, not the button's current one, which would pile up as "No (9)
    // (8)".
    record.button->setTitle(record.buttonTitle + " (" + std::to_string(record.countDownFrom) + ")");
    // The test is for equality, so the starting count must not be below lastCount. From 9 with
    // lastCount 1, the ninth tick shows 1 and ends the sheet.
    if (record.countDownFrom == _options.lastCount) {
        // Kept through the end: the sheet's completion may drop the alert.
        const std::shared_ptr<macos::Alert> alert = record.alert;
        if (macos::Window* window = _window()) {
            window->endSheet(alert->window(), macos::kModalResponseAbort);
        }
        timer.invalidate();
    }
    record.countDownFrom -= 1;
}

}  // namespace ui
