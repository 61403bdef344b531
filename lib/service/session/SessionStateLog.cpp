/*
 * Turns the state machine's reports into log lines: state changes and events about to run at trace
 * level, dropped events as warnings.
 */
#include "service/session/SessionStateLog.h"

#include "common/logging/ILogger.h"

namespace quillon::service {

void logStateChange(common::ILogger& logger, ISessionController::State from, ISessionController::State to) {
    // Set before the line is written, so the change itself is already logged under the name of the
    // state being entered.
    logger.setSubFacility(ISessionController::toString(to));
    logger.trace("state change from '%s' to '%s'", ISessionController::toString(from),
                 ISessionController::toString(to));
}

void logEventToDo(const common::ILogger& logger, ISessionController::State state, ISessionController::Event event) {
    logger.trace("will do event '%s' in '%s'", ISessionController::toString(event), ISessionController::toString(state));
}

void logDroppedEvent(const common::ILogger& logger, ISessionController::State state,
                     ISessionController::Event event) {
    logger.warning("drop event '%s' in '%s'", ISessionController::toString(event), ISessionController::toString(state));
}

}  // namespace quillon::service
