#pragma once

#include <cstdint>

namespace common {

// A change of the Mac's console session, as the user interface reports it.
enum class SessionChangeEvent : std::int32_t {
    None = 0,
    ScreenLock = 1,
    ScreenUnlock = 2,
    SignOut = 3,
    SignIn = 4,
    EndSession = 5,
};

// The change's name for the log; "Unknown" for other values.
const char* toString(SessionChangeEvent event);

}  // namespace common
