/*
 * Keeps one launch actor per application role and ties three kinds of events to them: the process
 * list given to start(), clients that connect to or leave the IPC controller, and a timer. An IPC
 * address finds its actors through routeTo, and the actors report their own state changes back
 * through the ILaunchActorDelegate callbacks.
 */
#pragma once

#include "interprocess/IIpcController.h"
#include "interprocess/process/ILaunchActor.h"
#include "interprocess/process/IProcessManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace common {
class ILogger;
class ITaskQueue;
}  // namespace common

namespace interprocess {

// The client and delegate bases are private, so only the manager's own code can pass it on in
// those roles.
class ProcessManager final : public IProcessManager, private IIpcControllerClient, private ILaunchActorDelegate {
public:
    // Without a launcher the actors use the macOS operations.
    ProcessManager(std::unique_ptr<common::ILogger> logger, IIpcController& ipcController, common::IParams& params,
                   common::ITaskScheduler& scheduler, std::shared_ptr<IProcessLauncher> launcher);
    ~ProcessManager() override;

    bool start(const ProcessList& processes) override;
    bool stop() override;

private:
    void onIpcClientConnected(const std::string& address) override;
    void onIpcClientDisconnected(const std::string& address) override;

    void onLaunchActorTerminated(const ILaunchActor& actor) const override;
    void onLaunchActorStarting(const ILaunchActor& actor) const override;
    void onLaunchActorRunning(const ILaunchActor& actor) const override;

    bool createActors(const ProcessList& processes);
    std::unique_ptr<ILaunchActor> createActor(const helper::ApplicationType& role, RunAs runAs, UserType userType,
                                              const std::string& helperId);
    void startWatch();
    void onTimer();
    // Calls `route` on every actor whose role the address belongs to.
    template <typename Route>
    void routeTo(const std::string& address, Route route);

    std::unique_ptr<common::ILogger> _logger;
    // Held by reference, like the params and the scheduler below: all three must outlive the
    // manager.
    IIpcController& _ipcController;
    common::IParams& _params;
    common::ITaskScheduler& _scheduler;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    std::shared_ptr<IProcessLauncher> _launcher;
    // Keyed by role, so two actors for the same role cannot be held at once.
    std::map<helper::ApplicationType, std::unique_ptr<ILaunchActor>> _actors;
    // Starts with all bits set, the largest 64-bit value, which keeps the initial state distinct
    // from a session numbered 0.
    std::uint64_t _sessionId = ~std::uint64_t{0};
    bool _watching = false;
};

}  // namespace interprocess
