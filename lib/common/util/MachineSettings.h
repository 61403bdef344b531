#pragma once

namespace common::util {

// Applies the description of the emulated machine that an installation keeps
// beside the program ("standins.json" in the application's main folder), if
// there is one. A file that is there but damaged is a fatal start-up error:
// the program must not fall back to the real system's folders then. The
// message goes to the standard error, since no log exists yet; returns false.
bool applyMachineSettings();

}  // namespace common::util
