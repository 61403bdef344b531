/*
 * Two paths lead to one give-up: a loss notice and a repeating task on the watch's own queue. Both
 * ask the same rule and end in giveUp(), where _givenUp lets the callback run only once. stop()
 * sets that same flag, which silences both paths without calling back.
 */
#include "common/uihandler/ServiceWatch.h"

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"

#include <utility>

namespace common::uihandler {

ServiceWatch::ServiceWatch(std::shared_ptr<ISteadyClock> clock) : _rule(std::move(clock)) {}

ServiceWatch::~ServiceWatch() = default;

void ServiceWatch::start(bool ipcStarted, ITaskScheduler& scheduler, ILogger& logger, std::function<void()> onGiveUp) {
    _logger = &logger;
    _giveUp = std::move(onGiveUp);
    _queue = scheduler.getTaskQueue("ServiceWatch");
    if (!ipcStarted) {
        _logger->error("IPC cannot start (its message queue is taken or unusable): the service cannot be reached, "
                       "the user interface gives up");
        // Pushed, not called, so that the callback runs from a task and not inside start().
        _queue->push([this](bool&, ITaskQueue::TaskId) { giveUp(); }, 0);
        return;
    }
    _queue->push(
        [this](bool& reschedule, ITaskQueue::TaskId) {
            // Returning without setting reschedule ends the repeated check.
            if (_givenUp) {
                return;
            }
            if (_rule.expired()) {
                giveUpAsLost();
                return;
            }
            reschedule = true;
        },
        kCheckInterval.count());
}

void ServiceWatch::stop() { _givenUp = true; }

void ServiceWatch::connected() { _rule.connected(); }

bool ServiceWatch::lost() {
    // True after stop() as well, so the caller does not try to connect again.
    if (_givenUp) {
        return true;
    }
    if (!_rule.lost()) {
        return false;
    }
    giveUpAsLost();
    return true;
}

void ServiceWatch::giveUpAsLost() {
    if (_logger != nullptr) {
        _logger->warning("Waiting for service connection timed out, service probably not running anymore");
    }
    giveUp();
}

void ServiceWatch::giveUp() {
    if (_givenUp) {
        return;
    }
    // Set before the callback, so that a call back into the watch cannot run it twice.
    _givenUp = true;
    if (_giveUp) {
        _giveUp();
    }
}

}  // namespace common::uihandler
