/*
 * Turns an attended stop type into its log name and into the three flags its base class stores.
 * Both follow from the enum in the header: the name by position in a table, each flag by
 * membership in a fixed list given to the base constructor. A type that is in none of the lists,
 * such as Normal, gets all three flags false.
 */
#include "common/session/AttendedStopReason.h"

#include "common/util/EnumName.h"

#include <initializer_list>

namespace common {

namespace {

bool isOneOf(AttendedStopReasonType type, std::initializer_list<AttendedStopReasonType> types) {
    for (const AttendedStopReasonType candidate : types) {
        if (candidate == type) {
            return true;
        }
    }
    return false;
}

}  // namespace

const char* toString(AttendedStopReasonType type) {
    // The entries stand in the order of the enum's values from 0: TechnicianClose is 8 and comes
    // ninth. A new type needs its name at the matching position.
    static const char* const kNames[] = {
        "None",
        "Normal",
        "InitFailed",
        "RcFailed",
        "CustomerReboot",
        "AgentRebootRequest",
        "CustomerClose",
        "CustomerCancelledProxyAuthentication",
        "TechnicianClose",
        "RestartAsService",
        "TestSessionRestart",
        "ForcedSessionTakeover",
        "SessionChange",
        "SignOut",
        "ProcessCheckerInitiatedStop",
    };
    return util::enumName(type, kNames);
}

// The lists fill uninstall, cleanup and noRestart, in that order. ForcedSessionTakeover is only in
// the first, so it unregisters the role but keeps its files.
AttendedStopReason::AttendedStopReason(AttendedStopReasonType type)
    : BaseStopReason(type,
                     isOneOf(type, {AttendedStopReasonType::InitFailed, AttendedStopReasonType::CustomerClose,
                                    AttendedStopReasonType::TechnicianClose, AttendedStopReasonType::RestartAsService,
                                    AttendedStopReasonType::ForcedSessionTakeover}),
                     isOneOf(type, {AttendedStopReasonType::InitFailed, AttendedStopReasonType::CustomerClose,
                                    AttendedStopReasonType::TechnicianClose}),
                     isOneOf(type, {AttendedStopReasonType::CustomerReboot, AttendedStopReasonType::AgentRebootRequest,
                                    AttendedStopReasonType::CustomerClose, AttendedStopReasonType::TechnicianClose,
                                    AttendedStopReasonType::RestartAsService})) {}

}  // namespace common
