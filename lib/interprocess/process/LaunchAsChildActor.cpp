/*
 * Runs one child process through three states: init, starting and running. A tick in init launches
 * the child and a Connected message moves starting to running. A child that dies or is too slow
 * while starting, or a disconnect while running, leads back to init, where the next tick launches
 * again. Each state method subscribes to its messages first and then informs the delegate, and the
 * process id is carried from state to state in a field.
 */
#include "interprocess/process/LaunchAsChildActor.h"

#include "common/logging/ILogger.h"

#include <utility>

namespace interprocess {
AbstractLaunchAsChildActor::AbstractLaunchAsChildActor(const helper::ApplicationType& role,
                                                       std::unique_ptr<common::ITaskQueue> queue,
                                                       common::ILogger& logger, common::IParams& params)
    : AbstractLaunchActor(role, logger, params), Actor(this, std::move(queue)) {
    _logger.info("run as child, application: '%s'", roleName().c_str());
    // False marks the first entry, so no termination is reported before anything has run.
    became(&AbstractLaunchAsChildActor::onInit, false);
}

// Clearing the id makes a second call do nothing. A disconnect leaves the id in place until the
// next launch, so an actor destroyed in between still kills that child.
void AbstractLaunchAsChildActor::killChild() {
    if (_processId != 0) {
        killApplication(_processId);
        _processId = 0;
    }
}

void AbstractLaunchAsChildActor::dispatchConnected() { dispatch(Connected{}); }

void AbstractLaunchAsChildActor::dispatchDisconnected() { dispatch(Disconnected{}); }

void AbstractLaunchAsChildActor::dispatchTick(unsigned long) { dispatch(Tick{}); }

std::string AbstractLaunchAsChildActor::getAddress() const { return roleName(); }

std::uint64_t AbstractLaunchAsChildActor::getSessionId() const { return kNoSession; }

void AbstractLaunchAsChildActor::onInit(Actor& actor, bool terminated) {
    actor.subscribe<Tick>([this](Actor&, Tick) {
        // The id has to be stored before the state change, because onStarting logs it and checks
        // it on its ticks.
        _processId = launchApplication(_role);
        // Staying in init is the retry: the next tick tries the launch again.
        if (_processId == 0) {
            _logger.error("unable to launch application: '%s'", roleName().c_str());
            return;
        }
        became(&AbstractLaunchAsChildActor::onStarting);
    });
    _logger.info("launching");
    if (terminated && hasDelegate()) {
        getDelegate()->onLaunchActorTerminated(*this);
    }
}

void AbstractLaunchAsChildActor::onStarting(Actor& actor) {
    actor.subscribe<Connected>([this](Actor&, Connected) { became(&AbstractLaunchAsChildActor::onRunning); });
    actor.subscribe<Tick>([this](Actor&, Tick) {
        // A dead child ends the wait at once, and the && then skips the count. A live child passes
        // nine ticks here, and the tenth after the launch falls through to the kill.
        if (isRunning(_processId) && ++_startingTicks != kStartingTicks) {
            return;
        }
        _logger.error("process is not connecting");
        became(&AbstractLaunchAsChildActor::onInit, true);
        _startingTicks = 0;
        // The kill needs the id, so it is cleared only afterwards. Left set, it would make the
        // destructor kill the same id again.
        killApplication(_processId);
        _processId = 0;
    });
    _logger.info("wait process to connect, pid: %d", static_cast<int>(_processId));
    if (hasDelegate()) {
        getDelegate()->onLaunchActorStarting(*this);
    }
    _startingTicks = 0;
}

void AbstractLaunchAsChildActor::onRunning(Actor& actor) {
    // No tick is subscribed here, so the end of a running child is noticed through its disconnect
    // and not through isRunning.
    actor.subscribe<Disconnected>([this](Actor&, Disconnected) {
        // The child is not killed: the next launch takes its place.
        _logger.info("process disconnected");
        became(&AbstractLaunchAsChildActor::onInit, true);
    });
    _logger.info("process is running");
    if (hasDelegate()) {
        getDelegate()->onLaunchActorRunning(*this);
    }
}

LaunchAsChildActorMac::~LaunchAsChildActorMac() { killChild(); }

// Zero counts as a failed launch, so this actor never reaches onStarting and its destructor finds
// no child to kill.
std::int32_t LaunchAsChildActorMac::launchApplication(const helper::ApplicationType&) { return 0; }

// Without a process object there is nothing to stop.
void LaunchAsChildActorMac::killApplication(std::int32_t) {}

bool LaunchAsChildActorMac::isRunning(std::int32_t) { return false; }

LaunchAsChildActorViaLauncher::LaunchAsChildActorViaLauncher(const helper::ApplicationType& role,
                                                             std::unique_ptr<common::ITaskQueue> queue,
                                                             common::ILogger& logger, common::IParams& params,
                                                             std::shared_ptr<IProcessLauncher> launcher)
    : AbstractLaunchAsChildActor(role, std::move(queue), logger, params), _launcher(std::move(launcher)) {}

// The kill has to happen here, while _launcher is still held.
LaunchAsChildActorViaLauncher::~LaunchAsChildActorViaLauncher() { killChild(); }

std::int32_t LaunchAsChildActorViaLauncher::launchApplication(const helper::ApplicationType& role) {
    return _launcher->launchApplication(role);
}

void LaunchAsChildActorViaLauncher::killApplication(std::int32_t processId) { _launcher->killApplication(processId); }

bool LaunchAsChildActorViaLauncher::isRunning(std::int32_t processId) { return _launcher->isRunning(processId); }

}  // namespace interprocess
