/*
 * Owns one launch actor per role and drives them from a repeating timer task. Each run of the
 * timer compares the console user with the last one seen and either announces a change or sends
 * every actor a tick. Connects and disconnects reported by the IPC controller are passed to the
 * actors of the matching role, and what the actors report back goes on to the subscribed clients.
 * Timer, routing and final cleanup run as tasks on the manager's own queue, so they work on the
 * actor map there.
 */
#include "interprocess/process/ProcessManager.h"

#include "common/events/IEventBus.h"
#include "common/helper/HelperClient.h"
#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"
#include "interprocess/RoleAddress.h"
#include "interprocess/datalink/QueueSharing.h"

#include <optional>
#include <utility>

namespace interprocess {
namespace {

// This is also the length of an actor's tick, so the ten-tick limit for connecting is about ten
// seconds.
constexpr std::int64_t kWatchIntervalMs = 1000;
constexpr std::int32_t kAdminUserType = 2;

// The queues of a root role serve the console user's processes, and only
// theirs: they follow the watch.
void shareQueuesWith(std::uint64_t sessionId) {
    // The test for no user is made on the full 64-bit value, before the id is narrowed to 32 bits.
    // User 501 is passed on as 501, and no console user as an empty optional.
    QueueSharing::process().setConsoleUser(
        sessionId == helper::HelperClient::kNoConsoleUser ? std::nullopt
                                                         : std::optional<std::uint32_t>(
                                                               static_cast<std::uint32_t>(sessionId)));
}

}  // namespace

std::unique_ptr<IProcessManager> IProcessManager::create(IIpcController& ipcController, common::IParams& params,
                                                         common::ITaskScheduler& scheduler) {
    // A null launcher makes createActor choose the macOS operations.
    return create(ipcController, params, scheduler, nullptr);
}

std::unique_ptr<IProcessManager> IProcessManager::create(IIpcController& ipcController, common::IParams& params,
                                                         common::ITaskScheduler& scheduler,
                                                         std::shared_ptr<IProcessLauncher> launcher) {
    return std::make_unique<ProcessManager>(common::ILogger::create("ProcessManager"), ipcController, params, scheduler,
                                            std::move(launcher));
}

ProcessManager::ProcessManager(std::unique_ptr<common::ILogger> logger, IIpcController& ipcController,
                               common::IParams& params, common::ITaskScheduler& scheduler,
                               std::shared_ptr<IProcessLauncher> launcher)
    : _logger(std::move(logger)),
      _ipcController(ipcController),
      _params(params),
      _scheduler(scheduler),
      _taskQueue(scheduler.getTaskQueue("ProcessManager")),
      _launcher(std::move(launcher)) {
    // Connections may be reported from here on; until start() has made actors, they reach nobody.
    _ipcController.subscribe(this);
}

ProcessManager::~ProcessManager() { stop(); }

bool ProcessManager::start(const ProcessList& processes) {
    // Read before the actors are made, because in-session actors take it as their first session
    // and the timer compares against it.
    _sessionId = helper::HelperClient::GetActiveUserId();
    _logger->debug("Starting sessionId: %d", static_cast<int>(_sessionId));
    shareQueuesWith(_sessionId);
    // Actors made before the duplicate stay registered: for the list A, B, A the result is false,
    // but A and B remain in the map, and listing either again fails too.
    if (!createActors(processes)) {
        return false;
    }
    // One watch, however often it is started: two would tick twice a second.
    if (!_watching) {
        _watching = true;
        startWatch();
    }
    _logger->info("Process manager running");
    return true;
}

void ProcessManager::startWatch() {
    // The task asks to be rescheduled on every run, which is what keeps the watch going.
    _taskQueue->push(
        [this](bool& reschedule, common::ITaskQueue::TaskId) {
            onTimer();
            reschedule = true;
        },
        kWatchIntervalMs, common::ITaskQueue::TaskPriority::Normal);
}

bool ProcessManager::createActors(const ProcessList& processes) {
    const std::string helperId = _params.getValue("HelperId", "");
    for (const auto& [role, runAs, userType] : processes) {
        // Checked before an actor is built, since the assignment below would otherwise replace and
        // destroy the actor that already serves the role.
        if (_actors.count(role) != 0) {
            _logger->error("'%s' already registered - Unable to create actors", addressOf(role).c_str());
            return false;
        }
        auto actor = createActor(role, runAs, userType, helperId);
        // A RunAs value outside the enum yields no actor. The entry is skipped without a log line
        // and start() can still succeed.
        if (!actor) {
            continue;
        }
        // Set before the actor enters the map and can be ticked, so its first launch is already
        // reported here.
        actor->setDelegate(this);
        _actors[role] = std::move(actor);
    }
    return true;
}

std::unique_ptr<ILaunchActor> ProcessManager::createActor(const helper::ApplicationType& role, RunAs runAs,
                                                          UserType userType, const std::string& helperId) {
    switch (runAs) {
        case RunAs::AsChild: {
            auto queue = _scheduler.getTaskQueue("LaunchAsChildActor");
            // The launcher is copied as a shared pointer, so all actors work through the same
            // object.
            return _launcher
                       ? ILaunchActor::createLaunchAsChildActor(role, std::move(queue), *_logger, _params, _launcher)
                       : ILaunchActor::createLaunchAsChildActor(role, std::move(queue), *_logger, _params);
        }
        case RunAs::InSession: {
            auto queue = _scheduler.getTaskQueue("LaunchInSessionActor");
            const bool adminUser = static_cast<std::int32_t>(userType) == kAdminUserType;
            return _launcher ? ILaunchActor::createLaunchInSessionActor(helperId, role, std::move(queue), *_logger,
                                                                        _params, adminUser, _sessionId, _launcher)
                             : ILaunchActor::createLaunchInSessionActor(helperId, role, std::move(queue), *_logger,
                                                                        _params, adminUser, _sessionId);
        }
    }
    return nullptr;
}

// If the stored user is 501 and the system now reports 502, this run shares the queues with 502,
// posts the event and stores 502. The actors get their first tick for 502 one run later.
void ProcessManager::onTimer() {
    const std::uint64_t sessionId = helper::HelperClient::GetActiveUserId();
    if (sessionId != _sessionId) {
        _logger->info("Active session id changed. Restart application to session '%d' (old: '%d')",
                      static_cast<int>(sessionId), static_cast<int>(_sessionId));
        // Shut out first: the old user's agent must not reach the queues
        // while the change is told.
        shareQueuesWith(sessionId);
        common::events::IEventBus::instance().post(std::make_shared<common::events::LogonSessionChangeEvent>(
            common::events::LogonSessionChangeType::ChangeSession));
        _sessionId = sessionId;
        // No ticks go out in the run that sees a change, so listeners get the event before any
        // launch for the new user is requested.
        return;
    }
    for (const auto& [role, actor] : _actors) {
        // Sent to every actor whatever its state: it launches in init, counts while starting and
        // has no handler in the running state.
        actor->dispatchTick(static_cast<unsigned long>(_sessionId));
    }
}

// Runs the given call on each actor whose role matches the address. The work is queued so that it
// takes turns with the timer and with the clearing of the map in stop().
template <typename Route>
void ProcessManager::routeTo(const std::string& address, Route route) {
    _taskQueue->push(
        [this, address, route](bool&, common::ITaskQueue::TaskId) {
            // The address was captured by value, because the caller's string may be gone by the
            // time this runs.
            for (const auto& [role, actor] : _actors) {
                // Only the role's own addresses: "AttendedUi" is no address
                // of the Attended actor.
                if (isAddressOfRole(address, role)) {
                    route(*actor);
                }
            }
        },
        0, common::ITaskQueue::TaskPriority::Normal);
}

void ProcessManager::onIpcClientConnected(const std::string& address) {
    _logger->debug("Ipc client connected: '%s'", address.c_str());
    routeTo(address, [](ILaunchActor& actor) { actor.dispatchConnected(); });
}

void ProcessManager::onIpcClientDisconnected(const std::string& address) {
    _logger->debug("Ipc client disconnected: '%s'", address.c_str());
    routeTo(address, [](ILaunchActor& actor) {
        // This only posts a message, whereas the kill below is called directly. A process that
        // drops its connection while its actor is not in the running state is therefore handled
        // too.
        actor.dispatchDisconnected();
        actor.killProcessIfExists();
    });
}

void ProcessManager::onLaunchActorTerminated(const ILaunchActor& actor) const {
    notifyClients(&IProcessManagerClient::onProcessTerminated, actor.getApplication());
}

// Clients have no callback for a process that is launched but not yet connected, so nothing is
// forwarded.
void ProcessManager::onLaunchActorStarting(const ILaunchActor&) const {}

void ProcessManager::onLaunchActorRunning(const ILaunchActor& actor) const {
    // For an in-session actor the address already contains the session the process really started
    // in.
    notifyClients(&IProcessManagerClient::onProcessRunning, actor.getApplication(), actor.getAddress());
}

bool ProcessManager::stop() {
    // Makes a second call harmless, which the destructor relies on after an explicit stop().
    if (isStopped()) {
        return false;
    }
    // Unsubscribed first, so that no new connection reports are queued behind the final task.
    _ipcController.unsubscribe(this);
    _taskQueue->finish(
        [this](bool&, common::ITaskQueue::TaskId) {
            _logger->info("Process manager quitting..");
            // Destroying the actors also kills the children that as-child actors still hold. Doing
            // it on the queue keeps it from overlapping a timer run or a routed message that is
            // walking the map.
            _actors.clear();
            _logger->info("Process manager done");
        },
        true);
    return markStopped();
}

}  // namespace interprocess
