/*
 * Tells the attended service whether the screen is locked. The constructor starts the observer,
 * makes itself its delegate and then reports the current state from the session dictionary; later
 * notifications come back through onScreenLockEvent. Both paths end in send, which wraps the event
 * in an IPC message.
 */
#include "ui/screenlock/ScreenLockNotificationListener.h"

#include "interprocess/IIpcController.h"
#include "interprocess/IpcMessage.h"
#include "macos/SessionDictionary.h"

namespace quillon::ui {

std::unique_ptr<IScreenLockNotificationListener> IScreenLockNotificationListener::create(
    interprocess::IIpcController& ipcController, std::unique_ptr<common::ILogger> logger) {
    return std::make_unique<ScreenLockNotificationListener>(ipcController, std::move(logger));
}

ScreenLockNotificationListener::ScreenLockNotificationListener(interprocess::IIpcController& ipcController,
                                                               std::unique_ptr<common::ILogger> logger)
    : _ipcController(ipcController), _logger(std::move(logger)) {
    // Listening starts before the current state is read, so a lock or unlock just after the
    // reading still brings a notification.
    _observer = std::make_unique<ScreenLockNotificationObserver>();
    _observer->setDelegate(this);
    sendInitialLoginScreenState();
}

// The observer goes first: no notification reaches a listener on its way out.
ScreenLockNotificationListener::~ScreenLockNotificationListener() {
    _observer.reset();
}

void ScreenLockNotificationListener::sendInitialLoginScreenState() {
    const auto dictionary = macos::copyCurrentSessionDictionary();
    if (!dictionary) {
        _logger->error("Cannot get dict for determining login screen state!");
        return;
    }
    // The presence of the key alone means locked; its value is not read. A dictionary without the
    // key is reported as an unlock.
    const bool locked = dictionary->count(macos::kSessionScreenIsLockedKey) != 0;
    const auto event = locked ? common::SessionChangeEvent::ScreenLock : common::SessionChangeEvent::ScreenUnlock;
    _logger->debug("%s", common::toString(event));
    send(event);
}

void ScreenLockNotificationListener::onScreenLockEvent(const common::SessionChangeEvent& event) {
    _logger->debug("%s", common::toString(event));
    send(event);
}

// No comparison with the previous event is made, so the service has to accept the same state
// twice.
void ScreenLockNotificationListener::send(common::SessionChangeEvent event) {
    interprocess::ipcmessages::ScreenLockEvent message;
    message.lockEvent = event;
    _ipcController.send(helper::ApplicationType::Attended, interprocess::IpcMessage::ToString(message));
}

}  // namespace quillon::ui
