#pragma once

#include "common/helper/ApplicationType.h"
#include "common/helper/Delegate.h"

#include <cstdint>
#include <memory>
#include <string>

namespace common {
class ILogger;
class IParams;
class ITaskQueue;
}  // namespace common

namespace interprocess {

class ILaunchActor;
class IProcessLauncher;

// What a launch actor reports to its process manager.
class ILaunchActorDelegate {
public:
    virtual ~ILaunchActorDelegate() = default;

    // Its process ended (did not connect in time, died, or disconnected).
    virtual void onLaunchActorTerminated(const ILaunchActor& actor) const = 0;
    // Its process was launched and has not connected yet.
    virtual void onLaunchActorStarting(const ILaunchActor& actor) const = 0;
    // Its process connected.
    virtual void onLaunchActorRunning(const ILaunchActor& actor) const = 0;
};

// Keeps one process of a role alive: launches it on a tick, waits for it to
// connect to this process's IPC controller, and launches it again when it
// disconnects or does not connect within ten ticks. The in-session kind
// launches it in the login session of the console user, the as-child kind
// as a child of this process.
class ILaunchActor : public common::Delegate<ILaunchActorDelegate> {
public:
    // The in-session actor with the macOS operations, which launch and kill
    // nothing. `adminUser` (the entry's user type is 2) is not passed on.
    static std::unique_ptr<ILaunchActor> createLaunchInSessionActor(const std::string& helperId,
                                                                    const helper::ApplicationType& role,
                                                                    std::unique_ptr<common::ITaskQueue> queue,
                                                                    common::ILogger& logger, common::IParams& params,
                                                                    bool adminUser, std::uint64_t sessionId);
    // The as-child actor with the macOS operations: no process is launched.
    static std::unique_ptr<ILaunchActor> createLaunchAsChildActor(const helper::ApplicationType& role,
                                                                  std::unique_ptr<common::ITaskQueue> queue,
                                                                  common::ILogger& logger, common::IParams& params);
    // The same two over a launcher that starts and stops real processes.
    static std::unique_ptr<ILaunchActor> createLaunchInSessionActor(const std::string& helperId,
                                                                    const helper::ApplicationType& role,
                                                                    std::unique_ptr<common::ITaskQueue> queue,
                                                                    common::ILogger& logger, common::IParams& params,
                                                                    bool adminUser, std::uint64_t sessionId,
                                                                    std::shared_ptr<IProcessLauncher> launcher);
    static std::unique_ptr<ILaunchActor> createLaunchAsChildActor(const helper::ApplicationType& role,
                                                                  std::unique_ptr<common::ITaskQueue> queue,
                                                                  common::ILogger& logger, common::IParams& params,
                                                                  std::shared_ptr<IProcessLauncher> launcher);

    ~ILaunchActor() override = default;

    // Each only posts the message to the actor's queue.
    virtual void dispatchConnected() = 0;
    virtual void dispatchDisconnected() = 0;
    // The in-session actor launches in the given session; the as-child actor
    // ignores it.
    virtual void dispatchTick(unsigned long sessionId) = 0;
    virtual void killProcessIfExists() = 0;
    // The IPC address its process connects under.
    virtual std::string getAddress() const = 0;
    // All ones for the as-child actor.
    virtual std::uint64_t getSessionId() const = 0;
    virtual helper::ApplicationType getApplication() const = 0;
};

// How launch actors start and stop processes; the seam where a platform's
// launch operations plug in.
class IProcessLauncher {
public:
    virtual ~IProcessLauncher() = default;

    // A child of this process: its process id, 0 on failure.
    virtual std::int32_t launchApplication(const helper::ApplicationType& role) = 0;
    virtual void killApplication(std::int32_t processId) = 0;
    virtual bool isRunning(std::int32_t processId) = 0;

    // A process in the login session `sessionId`: true once it started, with
    // the session it started in.
    virtual bool launchProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId,
                                 std::uint64_t& actualSessionId) = 0;
    virtual bool killProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId) = 0;
};

}  // namespace interprocess
