/*
 * Fixed lookup tables from a process role to its text name, its user-interface role and its
 * executable name. They hold no state, and each signals a role it has no entry for in its own way:
 * a null pointer, Unknown or an empty string.
 */
#include "common/helper/ApplicationType.h"

namespace helper {

// There is no default label, so a compiler that checks enum switches can point out a newly added
// role that has no name here.
const char* ToString(const ApplicationType& type) {
    switch (type) {
        case ApplicationType::Attended: return "Attended";
        case ApplicationType::AttendedUi: return "AttendedUi";
        case ApplicationType::ProcessChecker: return "ProcessChecker";
        case ApplicationType::Unattended: return "Unattended";
        case ApplicationType::UnattendedUi: return "UnattendedUi";
        case ApplicationType::CustomerAttendedApp: return "CustomerAttendedApp";
        case ApplicationType::CustomerAttendedAppUi: return "CustomerAttendedAppUi";
        case ApplicationType::LoggerProcess: return "LoggerProcess";
        case ApplicationType::ComponentTest: return "ComponentTest";
        case ApplicationType::UnattendedUpdater: return "UnattendedUpdater";
        case ApplicationType::MAX: return "MAX";
        // Leaves the switch to share the null return with values outside the enumeration.
        case ApplicationType::Unknown: break;
    }
    return nullptr;
}

ApplicationType GetUiForApplicationType(const ApplicationType& type) {
    switch (type) {
        case ApplicationType::Attended: return ApplicationType::AttendedUi;
        case ApplicationType::Unattended: return ApplicationType::UnattendedUi;
        case ApplicationType::CustomerAttendedApp: return ApplicationType::CustomerAttendedAppUi;
        default: return ApplicationType::Unknown;
    }
}

std::string GetApplicationName(const ApplicationType& type) {
    switch (type) {
        case ApplicationType::Attended: return "SolvaneRemoteSupportDaemon";
        case ApplicationType::AttendedUi: return "SolvaneRemoteSupport";
        // Both unattended service roles share one executable, as do their two interface roles
        // below, so a name cannot be mapped back to a single role.
        case ApplicationType::Unattended:
        case ApplicationType::CustomerAttendedApp: return "KelvoroRemoteSupportUnattendedDaemon";
        case ApplicationType::UnattendedUi:
        case ApplicationType::CustomerAttendedAppUi: return "KelvoroRemoteSupportUnattended";
        default: return {};
    }
}

}  // namespace helper
