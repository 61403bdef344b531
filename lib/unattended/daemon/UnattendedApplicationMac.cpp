/*
 * Puts the UI agent in place with launchd and supplies the factory that builds the macOS daemon.
 * The start of the agent runs in a fixed order: make the launch control, unload an agent that is
 * already registered, register the program, load it. A failed registration ends the sequence
 * before the load. The outcome reaches the log alone, so a caller of startUi can't tell whether
 * the agent came up.
 */
#include "unattended/daemon/UnattendedApplication.h"

#include "common/connection/IConnectionController.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/logging/ILogger.h"
#include "common/util/ApplicationPaths.h"

namespace quillon::unattended {
namespace {

constexpr const char* kAgentProgram = "KelvoroRemoteSupportUnattended";

}  // namespace

void UnattendedApplicationMac::startUi() {
    const boost::filesystem::path program = common::util::getExecutablePath() / kAgentProgram;
    auto& launchControl = uiLaunchControl();
    // Assigned through a reference to the base class's member, so the object outlives this call;
    // another startUi replaces it and destroys the earlier one.
    launchControl = factories().launchControl(helper::ToString(helper::ApplicationType::UnattendedUi));
    // A new agent program (after a self-update) replaces the running one.
    if (launchControl->isAgentRegistered()) {
        launchControl->UnloadAgent(true);
    }
    using Register = common::ILaunchCtl::RegisterAgentResult;
    // Failed is the one result that stops here; every other result goes on to the load.
    if (launchControl->RegisterAgent(program, program.parent_path(), {}, false) == Register::Failed) {
        logger().error("Couldn't register UnattendedUI agent!");
        return;
    }
    const auto loaded = launchControl->LoadAgent();
    if (loaded == common::ILaunchCtl::LoadAgentResult::Loaded) {
        logger().info("Successfully loaded UnattendedUI agent!");
    } else {
        logger().error("Couldn't load UnattendedUI agent: %s", common::toString(loaded));
    }
}

common::IApplication::ExtendedCreateDelegate makeDaemonFactory(UnattendedComponentFactories factories) {
    // The factories are captured by value, so the delegate doesn't depend on the caller's object
    // and can be called repeatedly, each call handing a copy to the new application.
    return [factories](const common::IApplication::Arguments& arguments, common::ITaskScheduler& scheduler,
                       common::IParams& params, QtCorePlatform* platform,
                       std::shared_ptr<extension::EventLoopEnvironment>& environment,
                       std::shared_ptr<common::metrics::IMetricsCollector>& metricsCollector,
                       common::ISafeStore* safeStore,
                       std::unique_ptr<common::IConnectionController> connectionController)
               -> std::unique_ptr<common::IApplication> {
        return std::make_unique<UnattendedApplicationMac>(arguments, scheduler, params, platform, environment,
                                                          metricsCollector, safeStore, std::move(connectionController),
                                                          factories);
    };
}

}  // namespace quillon::unattended
