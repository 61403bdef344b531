#pragma once

#include "common/helper/ApplicationType.h"

#include <string>

namespace interprocess {

// Whether an IPC address belongs to a role: the role's name exactly, or its
// name followed by "-" and a session id in decimal (a process launched in a
// user's login session, "AttendedUi-501"). "AttendedUi" is no address of
// Attended, nor "AttendedUiX" of AttendedUi.
bool isAddressOfRole(const std::string& address, const helper::ApplicationType& role);

// The role's own address, its name; empty for a role without one (Unknown,
// MAX or a value outside the roles).
std::string addressOf(const helper::ApplicationType& role);

// The role an address belongs to by that rule; Unknown when it is none's.
helper::ApplicationType roleOfAddress(const std::string& address);

}  // namespace interprocess
