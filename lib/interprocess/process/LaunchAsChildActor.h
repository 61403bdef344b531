#pragma once

#include "common/helper/Actor.h"
#include "interprocess/process/AbstractLaunchActor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace interprocess {

// Launches its process as a child of this one, addressed by the role's name.
// While starting it checks once a tick that the child still runs.
class AbstractLaunchAsChildActor : public AbstractLaunchActor, public common::Actor<AbstractLaunchAsChildActor> {
public:
    struct Tick {};
    struct Connected {};
    struct Disconnected {};

    AbstractLaunchAsChildActor(const helper::ApplicationType& role, std::unique_ptr<common::ITaskQueue> queue,
                               common::ILogger& logger, common::IParams& params);

    void dispatchConnected() override;
    void dispatchDisconnected() override;
    void dispatchTick(unsigned long sessionId) override;
    std::string getAddress() const override;
    std::uint64_t getSessionId() const override;

    virtual std::int32_t launchApplication(const helper::ApplicationType& role) = 0;
    virtual void killApplication(std::int32_t processId) = 0;
    virtual bool isRunning(std::int32_t processId) = 0;

protected:
    // For the destructors of the concrete actors, whose operations are gone
    // once this class's destructor runs: kills the child that is left.
    void killChild();

private:
    using Actor = common::Actor<AbstractLaunchAsChildActor>;

    void onInit(Actor& actor, bool terminated);
    void onStarting(Actor& actor);
    void onRunning(Actor& actor);

    std::int32_t _processId = 0;
    std::uint64_t _startingTicks = 0;
};

// The macOS operations: its process object is never set, so nothing is
// launched, runs or is killed.
class LaunchAsChildActorMac final : public AbstractLaunchAsChildActor {
public:
    using AbstractLaunchAsChildActor::AbstractLaunchAsChildActor;
    ~LaunchAsChildActorMac() override;

    std::int32_t launchApplication(const helper::ApplicationType& role) override;
    void killApplication(std::int32_t processId) override;
    bool isRunning(std::int32_t processId) override;
};

// The operations of a launcher.
class LaunchAsChildActorViaLauncher final : public AbstractLaunchAsChildActor {
public:
    LaunchAsChildActorViaLauncher(const helper::ApplicationType& role, std::unique_ptr<common::ITaskQueue> queue,
                                  common::ILogger& logger, common::IParams& params,
                                  std::shared_ptr<IProcessLauncher> launcher);
    ~LaunchAsChildActorViaLauncher() override;

    std::int32_t launchApplication(const helper::ApplicationType& role) override;
    void killApplication(std::int32_t processId) override;
    bool isRunning(std::int32_t processId) override;

private:
    std::shared_ptr<IProcessLauncher> _launcher;
};

}  // namespace interprocess
