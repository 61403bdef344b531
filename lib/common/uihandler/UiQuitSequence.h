#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace interprocess {
class IIpcController;
class IIpcControllerClient;
}  // namespace interprocess

namespace common {

class ILogger;
class ITaskQueue;
class ITaskScheduler;

namespace uihandler {

// How a user-interface application ends, the same in both roles. The first
// quit lets the tasks already on the application's queue run and then
// destroys (at once when init() stopped before the queue existed); later
// quits do nothing. The destruction runs once: the role's own release step,
// then "ui over and out", the application's logger goes, logging stops and
// the scheduler quits, which ends the run loop. Main thread only; whether it
// has been destroyed may be asked from any thread.
class UiQuitSequence {
public:
    // The queue and the logger are the application's, made in its init();
    // the sequence uses them as they are when it runs.
    UiQuitSequence(ITaskScheduler& scheduler, const std::unique_ptr<ITaskQueue>& queue,
                   std::unique_ptr<ILogger>& logger, std::function<void()> release);

    void quit();
    void destroy();
    bool isDestroyed() const { return _destroyed; }

private:
    ITaskScheduler& _scheduler;
    const std::unique_ptr<ITaskQueue>& _queue;
    std::unique_ptr<ILogger>& _logger;
    std::function<void()> _release;
    bool _quitRequested = false;
    std::atomic<bool> _destroyed{false};
};

// The user interface's IPC at its end: the client hears nothing more and the
// controller stops; nothing without a controller.
void stopIpc(interprocess::IIpcController* controller, interprocess::IIpcControllerClient& client);

}  // namespace uihandler
}  // namespace common
