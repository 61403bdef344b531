/*
 * Runs each check as a repeating task on _queue that continues as long as its step asks to be
 * rescheduled. The heartbeat step queues events, whose handlers at the end talk to the backend and
 * the connection, while the input step messages the component directly. Stopping a check does not
 * take its task off the queue; the task finds out at its next turn.
 */
#include "service/session/SessionController.h"

#include "service/ISessionParams.h"

#include "common/connection/IConnectionController.h"
#include "common/logging/ILogger.h"
#include "interprocess/IpcMessage.h"

// The two repeating checks: heartbeats with the backend, and whether the
// remote-control component manages to inject input. Both start when the
// backend accepts the connection request and stop when the connection drops
// or the session stops.
namespace quillon::service {

namespace composer = messagecomposer;

void SessionController::startCheck(Check& check, std::chrono::milliseconds period,
                                   void (SessionController::*step)(bool& reschedule)) {
    // The run number is copied after start() and compared at each turn, so a task whose number is
    // outdated skips its step. The check is captured by reference and must outlive the task.
    check.start();
    _queue->push(
        [this, &check, run = check.run, step](bool& reschedule, common::ITaskQueue::TaskId) {
            if (run == check.run) {
                (this->*step)(reschedule);
            }
        },
        period.count());
}

bool SessionController::checksMayStart() const {
    const State state = currentState();
    return !_stopping && state != State::Disconnecting && state != State::Done;
}

void SessionController::startHeartbeatChecking() {
    if (!checksMayStart()) {
        return;
    }
    _logger->info("start heartbeat checking");
    // Silence is measured from here; a time left from an earlier connection could exceed the limit
    // at the first turn.
    _lastHeartbeat = _clock->now();
    startCheck(_heartbeat, kHeartbeatPeriod, &SessionController::runHeartbeatCheck);
}

void SessionController::runHeartbeatCheck(bool& reschedule) {
    if (_heartbeat.on) {
        _events.queueEvent<Event::SendHeartbeat>();
    }
    // Silence of exactly the limit still passes. On a timeout the return skips the request for
    // another turn.
    if (_clock->now() - _lastHeartbeat > kHeartbeatSilenceLimit) {
        // Checking starts again with the next accepted connection request.
        _events.queueEvent<Event::HeartbeatTimeout>();
        return;
    }
    reschedule = _heartbeat.on;
}

void SessionController::startInputFailChecking() {
    if (!checksMayStart()) {
        return;
    }
    if (_params.IsServiceMode()) {
        _logger->info("Running in service mode, no need for inputfail checking");
        return;
    }
    _logger->info("start inputfail checking");
    startCheck(_inputFail, kInputFailPeriod, &SessionController::runInputFailCheck);
}

void SessionController::runInputFailCheck(bool& reschedule) {
    if (_inputFail.on) {
        // The component's verdict comes back through requestSendInputFail.
        sendToRemoteControl(interprocess::IpcMessage::ToString(interprocess::ipcmessages::InputFailStateRequest{}));
    }
    // Read after the step, so a stopped check asks for no further turn.
    reschedule = _inputFail.on;
}

void SessionController::stopHeartbeatChecking() {
    _logger->info("stop heartbeat checking");
    _heartbeat.stop();
}

void SessionController::stopInputFailChecking() {
    _logger->info("stop inputfail checking");
    _inputFail.stop();
}

void SessionController::stopChecks() {
    stopHeartbeatChecking();
    stopInputFailChecking();
}

ISessionController::State SessionController::onSendHeartbeat() {
    send(composer::ComposeHeartbeat());
    return currentState();
}

ISessionController::State SessionController::onHeartbeatTimeout() {
    _logger->warning("heartbeat timeout");
    _connection->requestRestart();
    return currentState();
}

}  // namespace quillon::service
