/*
 * Gives log names to the logon session changes.
 */
#include "common/events/Events.h"

namespace common::events {

const char* toString(LogonSessionChangeType change) {
    // Without a default label, compilers can warn when a new enumerator has no name here. A number
    // cast to the type from outside the list, such as 8, passes the switch and reaches the last
    // return.
    switch (change) {
        case LogonSessionChangeType::Locked: return "Locked";
        case LogonSessionChangeType::Unlocked: return "Unlocked";
        case LogonSessionChangeType::SignedIn: return "SignedIn";
        case LogonSessionChangeType::SignedOut: return "SignedOut";
        case LogonSessionChangeType::EndSession: return "EndSession";
        case LogonSessionChangeType::ChangeSession: return "ChangeSession";
        case LogonSessionChangeType::PrepareToShutdown: return "PrepareToShutdown";
        case LogonSessionChangeType::ShutdownCancelled: return "ShutdownCancelled";
    }
    return "Unknown";
}

}  // namespace common::events
