#pragma once

#include "service/session/ISessionControllerClient.h"
#include "service/systeminfo/ISystemInfo.h"

#include <memory>

namespace common {
class ILogger;
}  // namespace common

namespace quillon::service {

// The system-information poller, a client of the session controller. All of
// it runs on the main thread: the controller's notifications, the poll task
// on its own queue, and a stop, which lets a pending poll run once more.
class SystemInfo final : public ISystemInfo, public ISessionControllerClient {
public:
    // Subscribes to the controller.
    SystemInfo(ISessionController& sessionController, std::unique_ptr<common::ITaskQueue> taskQueue,
               SystemInfoSources sources);
    // Unsubscribes and stops polling.
    ~SystemInfo() override;
    SystemInfo(const SystemInfo&) = delete;
    SystemInfo& operator=(const SystemInfo&) = delete;

    // ISessionControllerClient
    void onSessionControllerDisconnecting(const common::AttendedStopReason& reason) override;
    void onSessionControllerSystemInfoStartPollRequestReceived() override;
    void onSessionControllerSystemInfoStopPollRequestReceived() override;

private:
    void startPolling();
    void poll(bool& reschedule);
    // Returns once no poll task is pending; the pending one runs when due.
    void stopPolling();

    ISessionController& _sessionController;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    std::unique_ptr<common::ILogger> _logger;
    SystemInfoSources _sources;
    bool _polling = false;
};

}  // namespace quillon::service
