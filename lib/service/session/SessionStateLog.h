#pragma once

#include "service/session/ISessionController.h"

namespace common {
class ILogger;
}  // namespace common

// What the session controller logs of its state machine's reports. Its
// logger carries the current state's name as sub-facility.
namespace quillon::service {

void logStateChange(common::ILogger& logger, ISessionController::State from, ISessionController::State to);
void logEventToDo(const common::ILogger& logger, ISessionController::State state, ISessionController::Event event);
void logDroppedEvent(const common::ILogger& logger, ISessionController::State state,
                     ISessionController::Event event);

}  // namespace quillon::service
