/*
 * Keeps one start time and a connected flag; only the first loss after a connection moves the
 * start, so repeated failures cannot prolong the wait.
 */
#include "common/uihandler/ServiceLossRule.h"

#include <utility>

namespace common::uihandler {

ServiceLossRule::ServiceLossRule(std::shared_ptr<ISteadyClock> clock)
    : _clock(std::move(clock)), _lastDisconnect(_clock->now()) {}

void ServiceLossRule::connected() { _connected = true; }

bool ServiceLossRule::lost() {
    const ISteadyClock::TimePoint now = _clock->now();
    if (_connected) {
        _lastDisconnect = now;
        _connected = false;
    }
    // Strictly later: a notice at exactly 10 s still returns false.
    return now > _lastDisconnect + kPatience;
}

bool ServiceLossRule::expired() const { return !_connected && _clock->now() > _lastDisconnect + kPatience; }

}  // namespace common::uihandler
