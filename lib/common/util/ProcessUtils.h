#pragma once

#include "common/util/LogonState.h"

#include <string>
#include <vector>

namespace common::util {

// The program's arguments as texts, the program path first; empty for a count
// of 0 or a null vector.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The platform serial number; empty when it cannot be read.
std::wstring getSystemUUID();

// Always None here: logon states come from events on this platform.
LogonState getLogonState();

// Always false on this platform.
bool isForegroundWindowElevated();

}  // namespace common::util
