#pragma once

#include "common/helper/ApplicationType.h"

#include <string>

namespace interprocess {

// Whether an IPC address belongs to a role: the role's name exactly, or, for
// a role that runs in users' login sessions (the user interfaces), its name
// followed by "-" and a session id in decimal ("AttendedUi-501").
// "AttendedUi" is no address of Attended, "Attended-5" none of Attended, nor
// "AttendedUiX" of AttendedUi.
bool isAddressOfRole(const std::string& address, const helper::ApplicationType& role);

// The role's own address, its name; empty for a role without one (Unknown,
// MAX or a value outside the roles).
std::string addressOf(const helper::ApplicationType& role);

// The role an address belongs to by that rule; Unknown when it is none's.
helper::ApplicationType roleOfAddress(const std::string& address);

// Whether a process at the sender's address may talk to the process of the
// own address: a service and its user interface both ways, and the process
// checker to a service. Never a role to itself, nor an address of no role.
bool mayTalkTo(const std::string& sender, const std::string& ownAddress);

}  // namespace interprocess
