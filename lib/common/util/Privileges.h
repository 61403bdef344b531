#pragma once

#include "macos/Authorization.h"

#include <cstdio>

namespace common::util {

// Runs the tool with administrator rights. With a user name (and optionally
// that user's password) the rights are asked for silently for that user;
// without one the system may ask the person at the machine. `arguments` is a
// null-terminated list (or null); `communicationsPipe`, when not null,
// receives a stream to the tool's standard input and output. Returns the
// Authorization Services status, 0 when the tool was started; it is not
// waited for.
macos::OSStatus executeWithPrivileges(const char* userName, const char* password, const char* toolPath,
                                      char* const* arguments, FILE** communicationsPipe = nullptr);

}  // namespace common::util
