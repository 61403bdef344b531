#pragma once

#include "common/logging/ILogger.h"
#include "inputlib/ZQXLogger.h"

namespace rc {

// The in-house logger's level for the process's level: Warning and Error
// keep their names, Fatal becomes Critical, None (and anything unknown)
// Error.
ZQXLOG_LEVEL inHouseLevelOf(common::ILogger::Level level);

// The program's level for an in-house line: Notice, Emergency and Alert are
// forwarded as Error, Critical as Fatal.
common::ILogger::Level programLevelOf(ZQXLOG_LEVEL level);

}  // namespace rc
