#pragma once

#include "macos/NotificationCenter.h"

namespace quillon::unattended {

class IRebootListener;

// Observes the shared workspace's power-off notification, from any sender,
// between subscribe and unsubscribe, and tells its delegate (not owned;
// without one nothing happens).
class RebootNotificationListener final {
public:
    RebootNotificationListener() = default;
    ~RebootNotificationListener();
    RebootNotificationListener(const RebootNotificationListener&) = delete;
    RebootNotificationListener& operator=(const RebootNotificationListener&) = delete;

    IRebootListener* delegate() const { return _delegate; }
    void setDelegate(IRebootListener* delegate) { _delegate = delegate; }

    void subscribe();
    void unsubscribe();
    void powerOffNote(const macos::Notification& notification);

private:
    IRebootListener* _delegate = nullptr;
    macos::INotificationCenter::ObserverId _observer = 0;
};

}  // namespace quillon::unattended
