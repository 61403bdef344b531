/*
 * Keeps at most one registration with the workspace's notification centre and passes each
 * power-off notification on to the delegate.
 */
#include "unattended/sharedui/RebootNotificationListener.h"

#include "unattended/sharedui/IRebootListener.h"

namespace quillon::unattended {

RebootNotificationListener::~RebootNotificationListener() {
    unsubscribe();
}

void RebootNotificationListener::subscribe() {
    // A non-zero id means a registration exists; a second one would overwrite that id, and the
    // first could no longer be removed.
    if (_observer != 0) {
        return;
    }
    _observer = macos::workspaceNotificationCenter().addObserver(
        macos::kWorkspaceWillPowerOffNotification, nullptr,
        [this](const macos::Notification& notification) { powerOffNote(notification); });
}

void RebootNotificationListener::unsubscribe() {
    if (_observer != 0) {
        macos::workspaceNotificationCenter().removeObserver(_observer);
        _observer = 0;
    }
}

void RebootNotificationListener::powerOffNote(const macos::Notification& /*notification*/) {
    if (_delegate != nullptr) {
        _delegate->onPowerOffNotification();
    }
}

}  // namespace quillon::unattended
