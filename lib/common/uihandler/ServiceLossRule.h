#pragma once

#include "common/scheduler/ISteadyClock.h"

#include <chrono>
#include <memory>

namespace common::uihandler {

// How long a user interface waits for its service: the time runs from the
// first loss after a connection, or from construction while there never was
// one, and a loss notice that comes more than 10 s after it gives the service
// up for lost. The time is the steady clock's, so a change of the wall clock
// neither keeps the user interface of a dead service nor ends that of a live
// one.
class ServiceLossRule {
public:
    static constexpr std::chrono::seconds kPatience{10};

    explicit ServiceLossRule(std::shared_ptr<ISteadyClock> clock);

    void connected();
    // A loss notice (a lost connection, or a failed attempt to connect):
    // true when the service is to be given up for lost, false when the user
    // interface tries again.
    bool lost();
    // Whether the service is out of reach for longer than the patience, as
    // far as the notices so far tell; asks without being a notice.
    bool expired() const;
    bool isConnected() const { return _connected; }

private:
    std::shared_ptr<ISteadyClock> _clock;
    ISteadyClock::TimePoint _lastDisconnect;
    bool _connected = false;
};

}  // namespace common::uihandler
