/*
 * Translates severities between the process's logging and the in-house logger, one switch for each
 * direction and no shared state. Trace to Fatal survive a round trip: Fatal goes out as
 * ZQXLOG_CRITICAL and comes back as Fatal.
 */
#include "rc/log/LogLevels.h"

namespace rc {

ZQXLOG_LEVEL inHouseLevelOf(common::ILogger::Level level) {
    switch (level) {
        case common::ILogger::Level::Trace:
            return ZQXLOG_TRACE;
        case common::ILogger::Level::Debug:
            return ZQXLOG_DEBUG;
        case common::ILogger::Level::Info:
            return ZQXLOG_INFO;
        case common::ILogger::Level::Warning:
            return ZQXLOG_WARNING;
        case common::ILogger::Level::Error:
            return ZQXLOG_ERROR;
        case common::ILogger::Level::Fatal:
            return ZQXLOG_CRITICAL;
        case common::ILogger::Level::None:
            break;
    }
    // None and a value outside the enumeration both end here, so the result is defined for every
    // input.
    return ZQXLOG_ERROR;
}

common::ILogger::Level programLevelOf(ZQXLOG_LEVEL level) {
    switch (level) {
        case ZQXLOG_CRITICAL:
            return common::ILogger::Level::Fatal;
        case ZQXLOG_WARNING:
            return common::ILogger::Level::Warning;
        case ZQXLOG_INFO:
            return common::ILogger::Level::Info;
        case ZQXLOG_DEBUG:
            return common::ILogger::Level::Debug;
        case ZQXLOG_TRACE:
            return common::ILogger::Level::Trace;
        case ZQXLOG_EMERGENCY:
        case ZQXLOG_ALERT:
        case ZQXLOG_ERROR:
        case ZQXLOG_NOTICE:
            break;
    }
    // ZQXLOG_ERROR shares this exit with the levels that have no counterpart, so ZQXLOG_NOTICE
    // comes out as Error, above ZQXLOG_WARNING.
    return common::ILogger::Level::Error;
}

}  // namespace rc
