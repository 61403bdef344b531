#pragma once

#include <cstdint>
#include <string>

namespace helper {

// The process roles. Their text names are the processes' addresses for the
// inter-process messaging and appear in logs.
enum class ApplicationType : std::int32_t {
    Unknown = 0,
    Attended = 1,
    AttendedUi = 2,
    ProcessChecker = 3,
    Unattended = 4,
    UnattendedUi = 5,
    // The unattended daemon in offline mode.
    CustomerAttendedApp = 6,
    CustomerAttendedAppUi = 7,
    LoggerProcess = 8,
    // Taken by no process of this system.
    ComponentTest = 9,
    UnattendedUpdater = 10,
    MAX = 11,
};

// The role's text name; a null pointer for Unknown and for values outside the
// enumeration, which callers must not turn into a string.
const char* ToString(const ApplicationType& type);

// The user-interface role that belongs to a service role; Unknown for others.
ApplicationType GetUiForApplicationType(const ApplicationType& type);

// The executable name of a role; empty for roles without one.
std::string GetApplicationName(const ApplicationType& type);

}  // namespace helper
