/*
 * Builds the concrete actor for each of the four factory overloads and returns it as an owning
 * ILaunchActor pointer. The overloads without a launcher pick the Mac classes, whose launch calls
 * report failure, and the others pick the ViaLauncher classes, which forward starts and kills to
 * the given object. The queue is moved into the actor, while the logger is used by reference and
 * has to outlive it.
 */
#include "common/scheduler/ITaskQueue.h"
#include "interprocess/process/LaunchAsChildActor.h"
#include "interprocess/process/LaunchInSessionActor.h"

#include <utility>

namespace interprocess {

std::unique_ptr<ILaunchActor> ILaunchActor::createLaunchInSessionActor(const std::string& helperId,
                                                                       const helper::ApplicationType& role,
                                                                       std::unique_ptr<common::ITaskQueue> queue,
                                                                       common::ILogger& logger, common::IParams& params,
                                                                       bool, std::uint64_t sessionId) {
    // sessionId is only the starting value: a tick handled before a launch replaces it.
    return std::make_unique<LaunchInSessionActorMac>(helperId, role, std::move(queue), logger, params, sessionId);
}

std::unique_ptr<ILaunchActor> ILaunchActor::createLaunchAsChildActor(const helper::ApplicationType& role,
                                                                     std::unique_ptr<common::ITaskQueue> queue,
                                                                     common::ILogger& logger, common::IParams& params) {
    // No session id is taken, because this kind reports the fixed no-session value.
    return std::make_unique<LaunchAsChildActorMac>(role, std::move(queue), logger, params);
}

std::unique_ptr<ILaunchActor> ILaunchActor::createLaunchInSessionActor(const std::string& helperId,
                                                                       const helper::ApplicationType& role,
                                                                       std::unique_ptr<common::ITaskQueue> queue,
                                                                       common::ILogger& logger, common::IParams& params,
                                                                       bool, std::uint64_t sessionId,
                                                                       std::shared_ptr<IProcessLauncher> launcher) {
    // Moving the shared pointer in keeps the launcher alive as long as the actor. It must not be
    // null, since launches and kills use it without a check.
    return std::make_unique<LaunchInSessionActorViaLauncher>(helperId, role, std::move(queue), logger, params,
                                                             sessionId, std::move(launcher));
}

std::unique_ptr<ILaunchActor> ILaunchActor::createLaunchAsChildActor(const helper::ApplicationType& role,
                                                                     std::unique_ptr<common::ITaskQueue> queue,
                                                                     common::ILogger& logger, common::IParams& params,
                                                                     std::shared_ptr<IProcessLauncher> launcher) {
    // The launcher is needed up to the actor's destructor, which kills a remaining child through
    // it.
    return std::make_unique<LaunchAsChildActorViaLauncher>(role, std::move(queue), logger, params, std::move(launcher));
}

}  // namespace interprocess
