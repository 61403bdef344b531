/*
 * Names an unattended stop type, derives its flags and translates it into the attended reason for
 * a session inside the daemon. The translation builds the attended reason from the type alone, so
 * its flags are derived anew and not copied. SystemShutdown, for example, sets only noRestart and
 * becomes CustomerReboot, which again sets only noRestart.
 */
#include "common/session/UnattendedStopReason.h"

#include "common/util/EnumName.h"

namespace common {

const char* toString(UnattendedStopReasonType type) {
    // In enum order from 0, so SystemShutdown, 8, is the ninth entry.
    static const char* const kNames[] = {
        "None",
        "InitFailed",
        "UpdateRequest",
        "UninstallRequest",
        "CustomerCancelledProxyAuthentication",
        "ForcedSessionTakeover",
        "SessionChange",
        "SignedOut",
        "SystemShutdown",
        "ProcessCheckerInitiatedStop",
    };
    return util::enumName(type, kNames);
}

UnattendedStopReason::UnattendedStopReason(UnattendedStopReasonType type)
    : BaseStopReason(type, type == UnattendedStopReasonType::UninstallRequest,
                     type == UnattendedStopReasonType::UninstallRequest,
                     type == UnattendedStopReasonType::UninstallRequest ||
                         type == UnattendedStopReasonType::SystemShutdown) {}

AttendedStopReason toAttendedStopReason(const UnattendedStopReason& reason) {
    switch (reason.type()) {
        case UnattendedStopReasonType::UninstallRequest:
            return AttendedStopReason(AttendedStopReasonType::CustomerClose);
        case UnattendedStopReasonType::SessionChange:
            return AttendedStopReason(AttendedStopReasonType::SessionChange);
        case UnattendedStopReasonType::SignedOut:
            return AttendedStopReason(AttendedStopReasonType::SignOut);
        case UnattendedStopReasonType::SystemShutdown:
            return AttendedStopReason(AttendedStopReasonType::CustomerReboot);
        // The remaining types end the session as Normal, which sets no flag. InitFailed lands here
        // too: its attended namesake would ask for uninstall and cleanup.
        default:
            return AttendedStopReason(AttendedStopReasonType::Normal);
    }
}

}  // namespace common
