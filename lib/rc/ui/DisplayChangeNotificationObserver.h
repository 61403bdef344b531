#pragma once

#include "macos/NotificationCenter.h"

namespace rc {

class IUIController;

// Hears the system's screen-parameter notification on the default centre
// and tells the application of its UI controller, on the posting thread.
class DisplayChangeNotificationObserver {
public:
    DisplayChangeNotificationObserver() = default;
    ~DisplayChangeNotificationObserver();
    DisplayChangeNotificationObserver(const DisplayChangeNotificationObserver&) = delete;
    DisplayChangeNotificationObserver& operator=(const DisplayChangeNotificationObserver&) = delete;

    void subscribe();
    // Removes exactly its own observation.
    void unsubscribe();
    void displayChanged(const macos::Notification& notification);

    IUIController* delegate() const { return _delegate; }
    void setDelegate(IUIController* delegate) { _delegate = delegate; }

private:
    IUIController* _delegate = nullptr;
    macos::INotificationCenter::ObserverId _observation = 0;
};

}  // namespace rc
