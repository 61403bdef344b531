#pragma once

#include <cstdint>

namespace common::util {

// The state of the console user's session, as reported by logon-change events.
enum class LogonState : std::int32_t {
    Unknown = 0,
    None = 1,
    Lock = 2,
    Logon = 3,
};

// "Unknown", "None", "Lock", "Logon"; any other value is "Undefined".
const char* toString(LogonState state);

}  // namespace common::util
