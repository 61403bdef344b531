#pragma once

#include <sys/types.h>

namespace crashpad::handler {

// Blocks until the process `pid` has ended (exited or died; it need not be
// reaped). Returns at once when it has ended already, or when it cannot be
// watched, and then says so on standard error.
void waitForProcessEnd(pid_t pid);

}  // namespace crashpad::handler
