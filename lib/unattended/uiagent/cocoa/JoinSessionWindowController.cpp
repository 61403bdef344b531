/*
 * Shows a window asking for a session's PIN code and passes the typed text to a callback once. As
 * in the credentials dialog, create queues the filling of the fields, showWindow loads the window,
 * and the buttons and the close button meet in answer. The code isn't checked here; the receiver
 * decides whether it is well formed. The callback's flag says confirmed, the opposite sense of the
 * credentials dialog's cancelled.
 */
#include "unattended/uiagent/cocoa/JoinSessionWindowController.h"

#include "unattended/uiagent/cocoa/DialogTitle.h"

#include "macos/RunLoop.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/View.h"
#include "macos/appkit/Window.h"
#include "macos/appkit/WindowResource.h"

#include <utility>

namespace quillon::unattended {

namespace {
constexpr const char* kWindowResource = "JoinSessionWindowController";
}  // namespace

std::shared_ptr<JoinSessionWindowController> JoinSessionWindowController::create(const std::string& message,
                                                                                 const std::string& pinCode,
                                                                                 Texts texts,
                                                                                 ResultCallback callback) {
    // Owned by a shared_ptr from the first moment, which shared_from_this in answer depends on;
    // the private constructor rules out make_shared.
    std::shared_ptr<JoinSessionWindowController> controller(
        new JoinSessionWindowController(std::move(texts), std::move(callback)));
    std::weak_ptr<JoinSessionWindowController> weak = controller;
    // Runs after the current turn, which gives the caller time to call showWindow. If the
    // controller has been released by then, the weak pointer fails to lock and nothing happens.
    macos::Application::shared().runLoop().post([weak, message, pinCode] {
        if (const auto alive = weak.lock()) {
            alive->fill(message, pinCode);
        }
    });
    return controller;
}

JoinSessionWindowController::JoinSessionWindowController(Texts texts, ResultCallback callback)
    : macos::WindowController(kWindowResource), _texts(std::move(texts)), _resultCallback(std::move(callback)) {}

// Called with the resource's connections before windowDidLoad uses the outlets. The controls are
// held weakly, so a missing one is skipped wherever it is used.
void JoinSessionWindowController::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("labelMessage", _labelMessage);
    connections.outlet("labelPinCode", _labelPinCode);
    connections.outlet("inputPinCode", _inputPinCode);
    connections.outlet("buttonOk", _buttonOk);
    connections.outlet("buttonCancel", _buttonCancel);
    connections.action("onButtonOk:", [this](macos::Control&) { onButtonOk(); });
    connections.action("onButtonCancel:", [this](macos::Control&) { onButtonCancel(); });
}

void JoinSessionWindowController::windowDidLoad() {
    if (const auto label = _labelPinCode.lock()) {
        label->setStringValue(_texts.pinCodeLabel);
    }
    if (const auto ok = _buttonOk.lock()) {
        ok->setTitle(_texts.ok);
    }
    if (const auto cancel = _buttonCancel.lock()) {
        cancel->setTitle(_texts.cancel);
    }
    // Closing the window is the user's Cancel.
    window()->setShouldClose([this] {
        answer(false, std::string());
        return true;
    });
    // Brings the agent forward first, so that the window can take the keyboard and the user can
    // type at once.
    macos::Application::shared().activateIgnoringOtherApps(true);
    window()->makeKeyAndOrderFront();
}

void JoinSessionWindowController::fill(const std::string& message, const std::string& pinCode) {
    // Without a loaded window there is nothing to fill, and the title call at the end would go
    // through a null pointer.
    if (window() == nullptr) {
        return;
    }
    if (const auto label = _labelMessage.lock()) {
        label->setStringValue(message);
    }
    if (const auto input = _inputPinCode.lock()) {
        input->setStringValue(pinCode);
    }
    window()->setTitle(kDialogTitle);
}

std::string JoinSessionWindowController::pinCode() const {
    const auto input = _inputPinCode.lock();
    return input ? input->stringValue() : std::string();
}

void JoinSessionWindowController::onButtonOk() {
    // Read before closing, and passed on exactly as typed: "12 34" arrives as "12 34", and an
    // empty field as an empty string with confirmed still true.
    const std::string code = pinCode();
    close();
    answer(true, code);
}

void JoinSessionWindowController::onButtonCancel() {
    close();
    answer(false, std::string());
}

void JoinSessionWindowController::answer(bool confirmed, const std::string& pinCode) {
    // The answer may let the last owner go while the window is still in the
    // click that brought it: this object stays until the queue's next turn.
    macos::Application::shared().runLoop().post([self = shared_from_this()] {});
    // Taking the callback out of the member makes the answer single. After OK has answered (true,
    // code), a later close request reaches this point with an empty callback and reports nothing.
    // The local copy also stays valid if the callback replaces or releases this controller.
    ResultCallback callback = std::move(_resultCallback);
    _resultCallback = nullptr;
    if (callback) {
        callback(confirmed, pinCode);
    }
}

}  // namespace quillon::unattended
