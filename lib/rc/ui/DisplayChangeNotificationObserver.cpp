/*
 * Links the default notification centre to the application: a notification arrives in
 * displayChanged, which asks the UI controller for its own delegate and calls that. An observation
 * of 0 means not subscribed, so both subscribe and unsubscribe can be called repeatedly.
 */
#include "rc/ui/DisplayChangeNotificationObserver.h"

#include "common/application/IRCApplication.h"
#include "macos/Displays.h"
#include "rc/ui/IUIController.h"

namespace rc {

// The registered callback captures this, so the observation must not outlive the object.
DisplayChangeNotificationObserver::~DisplayChangeNotificationObserver() { unsubscribe(); }

void DisplayChangeNotificationObserver::subscribe() {
    if (_observation != 0) {
        return;
    }
    _observation = macos::defaultNotificationCenter().addObserver(
        macos::kApplicationDidChangeScreenParametersNotification, nullptr,
        [this](const macos::Notification& notification) { displayChanged(notification); });
}

void DisplayChangeNotificationObserver::unsubscribe() {
    if (_observation != 0) {
        macos::defaultNotificationCenter().removeObserver(_observation);
        _observation = 0;
    }
}

void DisplayChangeNotificationObserver::displayChanged(const macos::Notification& /*notification*/) {
    if (_delegate == nullptr) {
        return;
    }
    // The application is looked up at each notification; while none is set, the change is dropped.
    if (auto* application = _delegate->getDelegate()) {
        application->displayChanged();
    }
}

}  // namespace rc
