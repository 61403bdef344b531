/*
 * Turns the system's power-off notification into a call of one caller-supplied function: the
 * listener makes itself the delegate of the observer it owns and stays subscribed from
 * construction to destruction.
 */
#include "unattended/sharedui/RebootListener.h"

namespace quillon::unattended {

std::unique_ptr<IRebootListener> IRebootListener::create(std::function<void()>&& handler) {
    return std::make_unique<RebootListener>(std::move(handler));
}

RebootListener::RebootListener(std::function<void()>&& handler)
    : _observer(std::make_unique<RebootNotificationListener>()), _handler(std::move(handler)) {
    _observer->setDelegate(this);
    _observer->subscribe();
}

RebootListener::~RebootListener() {
    _observer->unsubscribe();
}

void RebootListener::onPowerOffNotification() {
    _handler();
}

}  // namespace quillon::unattended
