/*
 * Maps each session state to a fixed text; a number outside the enumeration leaves the switch and
 * gives "Undefined".
 */
#include "common/util/LogonState.h"

namespace common::util {

const char* toString(LogonState state) {
    switch (state) {
        case LogonState::Unknown: return "Unknown";
        case LogonState::None: return "None";
        case LogonState::Lock: return "Lock";
        case LogonState::Logon: return "Logon";
    }
    return "Undefined";
}

}  // namespace common::util
