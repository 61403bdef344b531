#pragma once

#include "macos/InputEvents.h"

#include <memory>
#include <string>

namespace macos {

// Input devices on a real X display: posted events become XTest input (the
// Mac key codes as the keys of their U.S. positions, characters through a
// spare key code bound to their keysym, wheels as button clicks), the cursor
// and held modifiers are the display's, the tap and the local-keyboard watch
// read XInput 2 raw events, and Caps Lock is the keyboard's lock modifier.
// X events carry no user data: moves that XTest's own device made reach the
// taps with the last tag the system posted, as the window server keeps it.
// Null when the display cannot be opened or lacks XTest or XInput 2 (then
// `problem` says why).
std::shared_ptr<IInputDevices> openXTestInputDevices(const std::string& display, std::string* problem = nullptr);

}  // namespace macos
