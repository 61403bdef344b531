#pragma once

namespace common::util {

// The end of a role whose application is not part of this build: says so on
// the standard error stream and gives the exit code of a role whose
// application could not start (1).
int roleNotBuilt(const char* role);

}  // namespace common::util
