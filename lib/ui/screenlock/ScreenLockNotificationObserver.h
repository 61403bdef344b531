#pragma once

#include "macos/NotificationCenter.h"

namespace quillon::ui {

class IScreenLockNotificationListener;

// Hears the distributed centre's lock and unlock notifications, from any
// sender, for as long as it exists, and tells its delegate: 1 for a lock,
// 2 for an unlock. The delegate is not owned; without one nothing happens.
class ScreenLockNotificationObserver final {
public:
    ScreenLockNotificationObserver();
    ~ScreenLockNotificationObserver();
    ScreenLockNotificationObserver(const ScreenLockNotificationObserver&) = delete;
    ScreenLockNotificationObserver& operator=(const ScreenLockNotificationObserver&) = delete;

    IScreenLockNotificationListener* delegate() const { return _delegate; }
    void setDelegate(IScreenLockNotificationListener* delegate) { _delegate = delegate; }

    void subscribeScreenLockEvents();
    void unsubscribeScreenLockEvents();
    void screenLocked();
    void screenUnlocked();

private:
    IScreenLockNotificationListener* _delegate = nullptr;
    macos::INotificationCenter::ObserverId _lockObserver = 0;
    macos::INotificationCenter::ObserverId _unlockObserver = 0;
};

}  // namespace quillon::ui
