/*
 * Keeps one process running in a login session by moving between init, starting and running. A
 * tick in init carries the session to launch in, a Connected message completes the start, and a
 * timeout or disconnect kills the process and returns to init for the next tick. The session id
 * links the steps: it selects where to launch and kill and forms the address, and a successful
 * launch replaces it with the session the process really got.
 */
#include "interprocess/process/LaunchInSessionActor.h"

#include "common/logging/ILogger.h"

#include <utility>

namespace interprocess {
AbstractLaunchInSessionActor::AbstractLaunchInSessionActor(const std::string& helperId,
                                                           const helper::ApplicationType& role,
                                                           std::unique_ptr<common::ITaskQueue> queue,
                                                           common::ILogger& logger, common::IParams& params,
                                                           std::uint64_t sessionId)
    : AbstractLaunchActor(role, logger, params),
      Actor(this, std::move(queue)),
      _helperId(helperId),
      _sessionId(sessionId) {
    _logger.info("run as user, app: '%s'", roleName().c_str());
    became(&AbstractLaunchInSessionActor::onInit, false);
}

void AbstractLaunchInSessionActor::dispatchConnected() { dispatch(Connected{}); }

void AbstractLaunchInSessionActor::dispatchDisconnected() { dispatch(Disconnected{}); }

void AbstractLaunchInSessionActor::dispatchTick(unsigned long sessionId) {
    // The session travels inside the message, so a tick that waits in the queue still launches in
    // the session it was sent for.
    dispatch(Tick{static_cast<std::uint64_t>(sessionId)});
}

void AbstractLaunchInSessionActor::killProcessIfExists() {
    // Session ids are cut to int for the log only; an all-ones id shows as -1.
    _logger.info("Forcibly kill process if still exists: ('%s') running at: '%d'", roleName().c_str(),
                 static_cast<int>(_sessionId));
    // The result is ignored, because this also runs on the first entry into onInit, when there may
    // be nothing to kill.
    killProcessAt(_role, _sessionId);
}

std::string AbstractLaunchInSessionActor::getAddress() const {
    // Without a session there is no address to give. Otherwise a role named "AttendedUi" in
    // session 501 gets "AttendedUi-501".
    if (_sessionId == kNoSession) {
        return {};
    }
    return roleName() + "-" + std::to_string(_sessionId);
}

std::uint64_t AbstractLaunchInSessionActor::getSessionId() const { return _sessionId; }

void AbstractLaunchInSessionActor::onInit(Actor& actor, bool terminated) {
    actor.subscribe<Tick>([this](Actor&, Tick tick) { launch(tick.sessionId); });
    // Removes a leftover at the last known session before a tick can launch a second process
    // beside it. After a timeout or disconnect this repeats the kill just made, so killProcessAt
    // has to accept a process that is already gone.
    killProcessIfExists();
    if (terminated && hasDelegate()) {
        getDelegate()->onLaunchActorTerminated(*this);
    }
}

void AbstractLaunchInSessionActor::launch(std::uint64_t sessionId) {
    // Stored before the outcome is known, so after a failed launch the address and later kills
    // refer to the session of the latest attempt.
    _sessionId = sessionId;
    std::uint64_t actualSessionId = 0;
    if (!launchProcessAt(_role, _sessionId, actualSessionId)) {
        return;
    }
    if (actualSessionId != _sessionId) {
        _logger.warning("Process started in a different session. Expected SessionId: %d, Actual SessionId: %d",
                        static_cast<int>(_sessionId), static_cast<int>(actualSessionId));
    }
    // If 501 was asked for and the launcher reports 502, the warning is logged and 502 is kept, so
    // the address ends in "-502" and a later kill goes to the right session.
    _sessionId = actualSessionId;
    _logger.info("app ('%s') launched at: '%d'", roleName().c_str(), static_cast<int>(_sessionId));
    became(&AbstractLaunchInSessionActor::onStarting);
}

void AbstractLaunchInSessionActor::onStarting(Actor& actor) {
    actor.subscribe<Connected>([this](Actor&, Connected) { became(&AbstractLaunchInSessionActor::onRunning); });
    actor.subscribe<Tick>([this](Actor&, Tick) {
        // Ticks one to nine only count, and the tenth gives up. The tick that launched the process
        // is not among them, as onInit handled it.
        if (++_startingTicks != kStartingTicks) {
            return;
        }
        _logger.warning("app ('%s') connection timed out", roleName().c_str());
        // Killed while _sessionId still names the session of this launch; once back in init, a
        // tick can overwrite it.
        killProcessAt(_role, _sessionId);
        became(&AbstractLaunchInSessionActor::onInit, true);
    });
    if (hasDelegate()) {
        getDelegate()->onLaunchActorStarting(*this);
    }
    // Gives every launch the full wait, whatever the previous attempt used up.
    _startingTicks = 0;
}

void AbstractLaunchInSessionActor::onRunning(Actor& actor) {
    actor.subscribe<Disconnected>([this](Actor&, Disconnected) {
        _logger.debug("Disconnected: app ('%s') running at: '%d'", roleName().c_str(), static_cast<int>(_sessionId));
        // A lost connection is treated as the end of the process even if it still runs, so it is
        // killed to make room for the next launch.
        killProcessAt(_role, _sessionId);
        became(&AbstractLaunchInSessionActor::onInit, true);
    });
    _logger.info("app ('%s') running at: '%d'", roleName().c_str(), static_cast<int>(_sessionId));
    if (hasDelegate()) {
        getDelegate()->onLaunchActorRunning(*this);
    }
}

bool LaunchInSessionActorMac::launchProcessAt(const helper::ApplicationType&, std::uint64_t, std::uint64_t&) {
    // False makes launch() return before it reads the output parameter, so the actor stays in init
    // and its delegate is never called.
    return false;
}

bool LaunchInSessionActorMac::killProcessAt(const helper::ApplicationType&, std::uint64_t) { return false; }

LaunchInSessionActorViaLauncher::LaunchInSessionActorViaLauncher(const std::string& helperId,
                                                                 const helper::ApplicationType& role,
                                                                 std::unique_ptr<common::ITaskQueue> queue,
                                                                 common::ILogger& logger, common::IParams& params,
                                                                 std::uint64_t sessionId,
                                                                 std::shared_ptr<IProcessLauncher> launcher)
    : AbstractLaunchInSessionActor(helperId, role, std::move(queue), logger, params, sessionId),
      _launcher(std::move(launcher)) {}

bool LaunchInSessionActorViaLauncher::launchProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId,
                                                      std::uint64_t& actualSessionId) {
    return _launcher->launchProcessAt(role, sessionId, actualSessionId);
}

bool LaunchInSessionActorViaLauncher::killProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId) {
    return _launcher->killProcessAt(role, sessionId);
}

}  // namespace interprocess
