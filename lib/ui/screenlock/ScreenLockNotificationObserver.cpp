/*
 * Registers for the system's lock and unlock notifications and passes each to the delegate as a
 * session event. Registration spans the object's life, from constructor to destructor, while the
 * delegate is set separately afterwards.
 */
#include "ui/screenlock/ScreenLockNotificationObserver.h"

#include "ui/screenlock/IScreenLockNotificationListener.h"

namespace quillon::ui {

ScreenLockNotificationObserver::ScreenLockNotificationObserver() {
    subscribeScreenLockEvents();
}

ScreenLockNotificationObserver::~ScreenLockNotificationObserver() {
    unsubscribeScreenLockEvents();
}

// The handlers hold a plain this, so they must be removed before the object goes. Call this only
// while nothing is registered: new ids overwrite the old ones, which are needed for removal.
void ScreenLockNotificationObserver::subscribeScreenLockEvents() {
    macos::INotificationCenter& center = macos::distributedNotificationCenter();
    _lockObserver = center.addObserver(macos::kScreenIsLockedNotification, nullptr,
                                       [this](const macos::Notification&) { screenLocked(); });
    _unlockObserver = center.addObserver(macos::kScreenIsUnlockedNotification, nullptr,
                                         [this](const macos::Notification&) { screenUnlocked(); });
}

void ScreenLockNotificationObserver::unsubscribeScreenLockEvents() {
    macos::INotificationCenter& center = macos::distributedNotificationCenter();
    center.removeObserver(_lockObserver);
    center.removeObserver(_unlockObserver);
    // Reset so that the destructor, after an earlier explicit call, does not pass the old ids
    // again.
    _lockObserver = 0;
    _unlockObserver = 0;
}

void ScreenLockNotificationObserver::screenLocked() {
    // The delegate is null between construction and setDelegate; an event in that time is dropped.
    if (_delegate != nullptr) {
        _delegate->onScreenLockEvent(common::SessionChangeEvent::ScreenLock);
    }
}

void ScreenLockNotificationObserver::screenUnlocked() {
    if (_delegate != nullptr) {
        _delegate->onScreenLockEvent(common::SessionChangeEvent::ScreenUnlock);
    }
}

}  // namespace quillon::ui
