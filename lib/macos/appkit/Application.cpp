/*
 * Keeps the process's single application object and drives its launch, termination, menu actions
 * and modal sessions. Menu items reach it through sendAction(), which may lead to terminate(),
 * where the delegate can refuse. Modal sessions nest on the call stack: each runModalForWindow()
 * spins the run loop until stopModal() sets the shared modal state, then restores the state of the
 * session around it.
 */
#include "macos/appkit/Application.h"

#include "macos/NotificationCenter.h"
#include "macos/RunLoop.h"
#include "macos/appkit/Menu.h"
#include "macos/appkit/StatusBar.h"

namespace macos {

namespace {
constexpr const char* kWillTerminateNotification = "NSApplicationWillTerminateNotification";
}  // namespace

Application& Application::shared() {
    // Never destroyed: blocks and timers may reach it while statics go.
    static Application* const application = new Application();
    return *application;
}

IRunLoop& Application::runLoop() const {
    return _runLoop != nullptr ? *_runLoop : IRunLoop::main();
}

void Application::finishLaunching() {
    if (_launched) {
        return;
    }
    // Set before the delegate is called, so a nested call does nothing. A launch without a
    // delegate counts too: one set later is not told.
    _launched = true;
    if (const auto delegate = _delegate) {
        delegate->applicationDidFinishLaunching();
    }
}

void Application::terminate() {
    ++_terminateRequests;
    const auto delegate = _delegate;
    // Later counts as a refusal just like Cancel, and a further request asks again. Once
    // terminated, requests are counted but the delegate is no longer asked.
    if (_terminated || (delegate && delegate->applicationShouldTerminate() != TerminateReply::Now)) {
        return;
    }
    // Set before anyone is told, so an observer that calls terminate() again cannot start a second
    // round.
    _terminated = true;
    Notification notification;
    notification.name = kWillTerminateNotification;
    notification.object = this;
    defaultNotificationCenter().post(notification);
    if (delegate) {
        delegate->applicationWillTerminate();
    }
    runLoop().stop();
}

void Application::activateIgnoringOtherApps(bool /*ignoringOtherApps*/) {
    // There is no other application here to step in front of.
    _active = true;
    ++_activations;
}

// True means the action was recognised, not that it had an effect: "terminate:" gives true even
// when the delegate refuses.
bool Application::sendAction(const std::string& action) {
    if (action == "terminate:") {
        terminate();
    } else if (action == "hide:") {
        hide();
    } else if (action == "orderFrontStandardAboutPanel:") {
        orderFrontStandardAboutPanel();
    } else if (action == "hideOtherApplications:" || action == "unhideAllApplications:") {
        // No other application shares this screen.
    } else if (action == "performClose:" || action == "performMiniaturize:") {
        // The key window's own actions, as the responder chain gives them.
        Window* key = nullptr;
        for (Window* window : windowList()) {
            key = window->isKeyWindow() ? window : key;
        }
        if (key == nullptr) {
            return false;
        }
        if (action == "performClose:") {
            key->performClose();
        } else {
            key->miniaturize();
        }
    } else {
        return false;
    }
    return true;
}

ModalResponse Application::runModalForWindow(Window& window) {
    // The outer session may already be answered when this one starts. If it was stopped with 1001
    // and its loop has not returned yet, restoring all three values lets it still return 1001.
    Window* const outer = _modalWindow;
    const bool outerStopped = _modalStopped;
    const ModalResponse outerResponse = _modalResponse;
    _modalWindow = &window;
    _modalStopped = false;
    _modalResponse = kModalResponseAbort;
    window.makeKeyAndOrderFront();
    runLoop().runUntil([this] { return _modalStopped; });
    const ModalResponse response = _modalStopped ? _modalResponse : kModalResponseAbort;
    window.orderOut();
    _modalWindow = outer;
    _modalStopped = outerStopped;
    _modalResponse = outerResponse;
    return response;
}

void Application::stopModal(ModalResponse response) {
    // The first answer wins; later ones are ignored until the session has unwound.
    if (_modalWindow == nullptr || _modalStopped) {
        return;
    }
    _modalStopped = true;
    _modalResponse = response;
}

void Application::reset() {
    _runLoop = nullptr;
    _delegate.reset();
    _mainMenu.reset();
    _keptMenus.clear();
    _responder.reset();
    StatusBar::systemStatusBar().reset();
    _launched = false;
    _terminated = false;
    _terminateRequests = 0;
    _active = false;
    _activations = 0;
    _aboutPanels = 0;
    _modalWindow = nullptr;
    _modalStopped = false;
    _modalResponse = kModalResponseAbort;
}

}  // namespace macos
