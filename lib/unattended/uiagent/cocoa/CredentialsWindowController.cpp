/*
 * Shows a window asking for a user name and password and hands the result to a callback once.
 * create builds the controller and queues the filling of the fields; the owner then calls
 * showWindow, which loads the resource, connects the outlets and leads to windowDidLoad. OK,
 * Cancel and the close button all end in answer, which uses up the stored callback. The callback
 * may drop the last owner, so answer holds the object until a later turn of the main queue.
 */
#include "unattended/uiagent/cocoa/CredentialsWindowController.h"

#include "unattended/uiagent/cocoa/DialogTitle.h"

#include "macos/RunLoop.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/View.h"
#include "macos/appkit/Window.h"
#include "macos/appkit/WindowResource.h"

#include <utility>

namespace quillon::unattended {

namespace {
constexpr const char* kWindowResource = "CredentialsWindowController";
}  // namespace

// The constructor is private, so make_shared can't reach it and plain new is used. The object must
// belong to a shared_ptr from the start, because answer calls shared_from_this.
std::shared_ptr<CredentialsWindowController> CredentialsWindowController::create(const std::string& message,
                                                                                 const std::string& username,
                                                                                 const std::string& password,
                                                                                 Texts texts,
                                                                                 ResultCallback callback) {
    std::shared_ptr<CredentialsWindowController> controller(
        new CredentialsWindowController(std::move(texts), std::move(callback)));
    std::weak_ptr<CredentialsWindowController> weak = controller;
    // The task holds copies of the texts but only a weak pointer: a controller released before the
    // queue's next turn is simply not filled, rather than kept alive for it.
    macos::Application::shared().runLoop().post([weak, message, username, password] {
        if (const auto alive = weak.lock()) {
            alive->fill(message, username, password);
        }
    });
    return controller;
}

CredentialsWindowController::CredentialsWindowController(Texts texts, ResultCallback callback)
    : macos::WindowController(kWindowResource), _texts(std::move(texts)), _resultCallback(std::move(callback)) {}

// Outlets are weak, so each use locks its control first and skips one that is gone. The action
// names have to match those in the window resource.
void CredentialsWindowController::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("labelMessage", _labelMessage);
    connections.outlet("labelUsername", _labelUsername);
    connections.outlet("labelPassword", _labelPassword);
    connections.outlet("inputUsername", _inputUsername);
    connections.outlet("inputPassword", _inputPassword);
    connections.outlet("buttonOk", _buttonOk);
    connections.outlet("buttonCancel", _buttonCancel);
    connections.action("onButtonOk:", [this](macos::Control&) { onButtonOk(); });
    connections.action("onButtonCancel:", [this](macos::Control&) { onButtonCancel(); });
}

// Sets only the fixed texts handed to the constructor; the prompt and the two values follow in
// fill.
void CredentialsWindowController::windowDidLoad() {
    if (const auto label = _labelUsername.lock()) {
        label->setStringValue(_texts.usernameLabel);
    }
    if (const auto label = _labelPassword.lock()) {
        label->setStringValue(_texts.passwordLabel);
    }
    if (const auto ok = _buttonOk.lock()) {
        ok->setTitle(_texts.ok);
    }
    if (const auto cancel = _buttonCancel.lock()) {
        cancel->setTitle(_texts.cancel);
    }
    // Closing the window is the user's Cancel, so that the dialog is
    // answered and the next request can show one again.
    window()->setShouldClose([this] {
        answer(true, std::string(), std::string());
        return true;
    });
    // The agent may not be the active application when a request comes in, so it is activated
    // before the window is brought to the front.
    macos::Application::shared().activateIgnoringOtherApps(true);
    window()->makeKeyAndOrderFront();
}

void CredentialsWindowController::fill(const std::string& message, const std::string& username,
                                       const std::string& password) {
    // No window means showWindow hasn't loaded one by this turn. The values are then dropped, as
    // fill is posted only once.
    if (window() == nullptr) {
        return;
    }
    if (const auto label = _labelMessage.lock()) {
        label->setStringValue(message);
    }
    if (const auto input = _inputUsername.lock()) {
        input->setStringValue(username);
    }
    if (const auto input = _inputPassword.lock()) {
        input->setStringValue(password);
    }
    window()->setTitle(kDialogTitle);
}

// Reads the live control, so the result is what the user has typed so far, or empty once the field
// is gone.
std::string CredentialsWindowController::username() const {
    const auto input = _inputUsername.lock();
    return input ? input->stringValue() : std::string();
}

std::string CredentialsWindowController::password() const {
    const auto input = _inputPassword.lock();
    return input ? input->stringValue() : std::string();
}

void CredentialsWindowController::onButtonOk() {
    // Both values are copied out before the window closes, and as locals they outlive whatever the
    // callback releases.
    const std::string user = username();
    const std::string pass = password();
    close();
    answer(false, user, pass);
}

void CredentialsWindowController::onButtonCancel() {
    close();
    answer(true, std::string(), std::string());
}

void CredentialsWindowController::answer(bool cancelled, const std::string& username, const std::string& password) {
    // The answer lets the last owner go while the window is still in the
    // click that brought it: this object stays until the queue's next turn.
    macos::Application::shared().runLoop().post([self = shared_from_this()] {});
    // The callback is moved to a local before the call, so it survives the controller being
    // released from inside it. The member is set to null explicitly, since a moved-from
    // std::function is left in an unspecified state. A second answer, say a close request after
    // OK, then finds nothing to call.
    ResultCallback callback = std::move(_resultCallback);
    _resultCallback = nullptr;
    if (callback) {
        callback(cancelled, username, password);
    }
}

}  // namespace quillon::unattended
