/*
 * Ends the application in two stages, each with its own guard: quit() queues destroy(), and
 * destroy() tears down. The queue and logger are references to the owner's pointers, read only
 * when a stage runs, so both may still be null at construction.
 */
#include "common/uihandler/UiQuitSequence.h"

#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"
#include "interprocess/IIpcController.h"

#include <utility>

namespace common::uihandler {

UiQuitSequence::UiQuitSequence(ITaskScheduler& scheduler, const std::unique_ptr<ITaskQueue>& queue,
                               std::unique_ptr<ILogger>& logger, std::function<void()> release)
    : _scheduler(scheduler), _queue(queue), _logger(logger), _release(std::move(release)) {}

void UiQuitSequence::quit() {
    if (_quitRequested) {
        return;
    }
    _quitRequested = true;
    if (_logger) {
        _logger->info("quit requested...");
    }
    if (_queue) {
        // The false keeps pending tasks, which run before destroy(). The task captures this, so
        // the sequence must still exist then.
        _queue->finish([this](bool&, ITaskQueue::TaskId) { destroy(); }, false);
    } else {
        destroy();
    }
}

void UiQuitSequence::destroy() {
    // Tests and sets in one step, so a direct call followed by the queued one releases once.
    if (_destroyed.exchange(true)) {
        return;
    }
    if (_release) {
        _release();
    }
    if (_logger) {
        _logger->info("ui over and out");
        _logger.reset();
    }
    Logger::stop();
    _scheduler.quit();
}

void stopIpc(interprocess::IIpcController* controller, interprocess::IIpcControllerClient& client) {
    if (controller != nullptr) {
        // Unsubscribed first, so that the client hears nothing of the stop itself.
        controller->unsubscribe(&client);
        controller->stop();
    }
}

}  // namespace common::uihandler
