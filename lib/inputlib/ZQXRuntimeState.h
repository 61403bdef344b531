#pragma once

// The runtime's process-wide state shared by its parts: what ZQXInit made
// and ZQXCleanup releases. Internal to the in-house runtime.

#include "inputlib/ZQXRuntime.h"

namespace zqx::detail {

// The slot of each thread's CZQXThread, or ZQX_TLS_INVALID.
unsigned long threadObjectSlot();

// Time: set up and torn down with the runtime.
void initTime();
void cleanupTime();

}  // namespace zqx::detail
