#pragma once

#include "common/logging/ILogger.h"
#include "ui/screenlock/IScreenLockNotificationListener.h"
#include "ui/screenlock/ScreenLockNotificationObserver.h"

#include <memory>

namespace quillon::ui {

// Sends ScreenLockEvent {"lockEvent"} to "Attended": the initial state at
// construction (nothing when the session has no dictionary), then every
// notification, also one that repeats the state.
class ScreenLockNotificationListener final : public IScreenLockNotificationListener {
public:
    ScreenLockNotificationListener(interprocess::IIpcController& ipcController, std::unique_ptr<common::ILogger> logger);
    ~ScreenLockNotificationListener() override;

    void onScreenLockEvent(const common::SessionChangeEvent& event) override;

private:
    void sendInitialLoginScreenState();
    void send(common::SessionChangeEvent event);

    interprocess::IIpcController& _ipcController;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<ScreenLockNotificationObserver> _observer;
};

}  // namespace quillon::ui
