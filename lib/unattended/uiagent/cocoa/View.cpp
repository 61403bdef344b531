#include "unattended/uiagent/cocoa/View.h"

#include "unattended/uiagent/cocoa/AppDelegate.h"

#include "common/scheduler/ITaskQueue.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/MenuResource.h"

namespace quillon::unattended {

namespace {
constexpr const char* kMenuResource = "MainMenu";
}  // namespace

View::View(common::IMessageMap& messages, std::unique_ptr<common::ITaskQueue> queue,
           CocoaUnattendedUiProvider::PopupMenuItemStatus status)
    : _messages(messages), _queue(std::move(queue)), _status(status) {}

View::~View() {
    if (AppDelegate* delegate = appDelegate()) {
        delegate->setView(nullptr);
    }
}

AppDelegate* View::appDelegate() {
    return dynamic_cast<AppDelegate*>(macos::Application::shared().delegate().get());
}

bool View::init() {
    AppDelegate::registerClass();
    // The resource makes the application's delegate, which makes the status
    // item; what the load says is not looked at.
    macos::loadMenuResource(kMenuResource);
    AppDelegate* delegate = appDelegate();
    if (delegate == nullptr) {
        return true;
    }
    delegate->setView(this);
    delegate->localize();
    // Not connected to the daemon yet: a code typed now could reach nobody.
    delegate->changeDaemonConnection(false);
    if (!_status.joinSession) {
        delegate->hideJoinSessionMenu();
    }
    return true;
}

void View::showAbout() {
    if (AppDelegate* delegate = appDelegate()) {
        delegate->requestShowAbout();
    }
}

void View::sessionStateChanged(bool running) {
    if (AppDelegate* delegate = appDelegate()) {
        delegate->changeJoinSessionAvailability(running);
    }
}

void View::daemonConnectionChanged(bool connected) {
    if (AppDelegate* delegate = appDelegate()) {
        delegate->changeDaemonConnection(connected);
    }
}

}  // namespace quillon::unattended
