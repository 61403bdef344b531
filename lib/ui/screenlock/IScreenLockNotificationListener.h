#pragma once

#include "common/session/SessionChangeEvent.h"

#include <memory>

namespace common {
class ILogger;
}  // namespace common

namespace interprocess {
class IIpcController;
}  // namespace interprocess

namespace quillon::ui {

// Reports the screen's lock state to the attended service: once when made,
// from the console session's dictionary, and then at every lock and unlock.
class IScreenLockNotificationListener {
public:
    // Sends through the controller, which must outlive the listener.
    static std::unique_ptr<IScreenLockNotificationListener> create(interprocess::IIpcController& ipcController,
                                                                   std::unique_ptr<common::ILogger> logger);

    virtual ~IScreenLockNotificationListener() = default;
    virtual void onScreenLockEvent(const common::SessionChangeEvent& event) = 0;
};

}  // namespace quillon::ui
