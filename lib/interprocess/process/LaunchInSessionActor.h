/*
 * Declares the actor for a process in a login session, split into a state machine and the
 * operations it calls. The abstract base holds the states and the session id, and the two final
 * classes supply the launch and the kill. None of these classes kills the process on destruction;
 * kills come from the state changes and from killProcessIfExists.
 */
#pragma once

#include "common/helper/Actor.h"
#include "interprocess/process/AbstractLaunchActor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace interprocess {

// Launches its process in a user's login session, addressed as the role's
// name, "-" and the session id. While starting it does not watch the
// process: only the ten-tick count ends the wait.
class AbstractLaunchInSessionActor : public AbstractLaunchActor, private common::Actor<AbstractLaunchInSessionActor> {
public:
    struct Tick {
        // Read only in the init state; while starting, a tick merely counts.
        std::uint64_t sessionId = 0;
    };
    struct Connected {};
    struct Disconnected {};

    AbstractLaunchInSessionActor(const std::string& helperId, const helper::ApplicationType& role,
                                 std::unique_ptr<common::ITaskQueue> queue, common::ILogger& logger,
                                 common::IParams& params, std::uint64_t sessionId);

    void dispatchConnected() override;
    void dispatchDisconnected() override;
    void dispatchTick(unsigned long sessionId) override;
    // Kills directly in the caller's context instead of posting a message, whatever the current
    // state is.
    void killProcessIfExists() override;
    std::string getAddress() const override;
    std::uint64_t getSessionId() const override;

    // On true, actualSessionId must have been set, since it replaces the requested session;
    // otherwise the initial 0 would be taken as real. On false it is not read.
    virtual bool launchProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId,
                                 std::uint64_t& actualSessionId) = 0;
    // May be called repeatedly for the same process; the state machine ignores the result.
    virtual bool killProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId) = 0;

private:
    using Actor = common::Actor<AbstractLaunchInSessionActor>;

    // terminated is true on a return from a later state and makes the delegate hear of the end.
    void onInit(Actor& actor, bool terminated);
    void onStarting(Actor& actor);
    void onRunning(Actor& actor);
    // A failure leaves the state unchanged, so the next tick retries.
    void launch(std::uint64_t sessionId);

    std::string _helperId;
    // Set by the constructor, then by each launching tick, then by the launcher's answer.
    std::uint64_t _sessionId;
    std::uint64_t _startingTicks = 0;
};

// The macOS operations: nothing is launched or killed.
class LaunchInSessionActorMac final : public AbstractLaunchInSessionActor {
public:
    using AbstractLaunchInSessionActor::AbstractLaunchInSessionActor;

    bool launchProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId,
                         std::uint64_t& actualSessionId) override;
    bool killProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId) override;
};

// The operations of a launcher.
class LaunchInSessionActorViaLauncher final : public AbstractLaunchInSessionActor {
public:
    LaunchInSessionActorViaLauncher(const std::string& helperId, const helper::ApplicationType& role,
                                    std::unique_ptr<common::ITaskQueue> queue, common::ILogger& logger,
                                    common::IParams& params, std::uint64_t sessionId,
                                    std::shared_ptr<IProcessLauncher> launcher);

    bool launchProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId,
                         std::uint64_t& actualSessionId) override;
    bool killProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId) override;

private:
    // Shared with the manager's other actors and used unchecked, so it must not be null.
    std::shared_ptr<IProcessLauncher> _launcher;
};

}  // namespace interprocess
