#pragma once

#include "common/logging/ILogger.h"

namespace rc {

// Owns the process's in-house logger (g_pZQXLogger) for the life of the
// process runtime: made at start-up with the process's level and one
// forwarding writer, deleted (with its writers) when the wrapper goes, which
// must be before ZQXCleanup.
class LogWrapper {
public:
    LogWrapper();
    ~LogWrapper();
    LogWrapper(const LogWrapper&) = delete;
    LogWrapper& operator=(const LogWrapper&) = delete;

    // Makes the in-house logger unless one exists, then registers a new
    // forwarding writer on it; true when it was registered.
    bool init(common::ILogger::Level level);
};

}  // namespace rc
