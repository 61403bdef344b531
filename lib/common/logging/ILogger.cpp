/*
 * Holds the parts common to all loggers: the printf-style entries, the facility text and the
 * defaults a derived logger may override. The printf-style entries ask isWanted() and then pass to
 * logFormatted(), while logEntry() and the metric calls go straight to log() without asking.
 */
#include "common/logging/ILogger.h"

#include "common/logging/Logger.h"
#include "common/metrics/Record.h"

#include <cstdarg>
#include <utility>

namespace common {

// The level is tested before the argument list is touched, so an unwanted line costs one virtual
// call and no formatting.
#define QUILLON_LOG_AT(name, level)                      \
    void ILogger::name(const char* format, ...) const {  \
        if (!isWanted(level)) {                          \
            return;                                      \
        }                                                \
        va_list arguments;                               \
        va_start(arguments, format);                     \
        logFormatted(level, format, arguments);          \
        va_end(arguments);                               \
    }

QUILLON_LOG_AT(trace, Level::Trace)
QUILLON_LOG_AT(debug, Level::Debug)
QUILLON_LOG_AT(info, Level::Info)
QUILLON_LOG_AT(warning, Level::Warning)
QUILLON_LOG_AT(error, Level::Error)
QUILLON_LOG_AT(fatal, Level::Fatal)

#undef QUILLON_LOG_AT

std::unique_ptr<ILogger> ILogger::create(const std::string& facility) {
    return std::make_unique<Logger>(facility);
}

ILogger::ILogger(std::string facility) : _facility(std::move(facility)) {}

ILogger::~ILogger() = default;

void ILogger::setSubFacility(const std::string& subFacility) { _subFacility = subFacility; }

// By default a forwarded record is dropped; a logger that takes them overrides this.
void ILogger::forwardLog(const std::string& /*json*/) const {}

bool ILogger::isWanted(Level /*level*/) const { return true; }

// The message is passed on as plain text and not as a format, so a "%" in it is harmless.
void ILogger::logEntry(Level level, const std::string& message) const {
    log(level, getFacility(), message, metrics::Record());
}

// Gives the same text as getFacility(), but assigning into the caller's string lets a reused one
// keep its capacity.
void ILogger::facilityInto(std::string& out) const {
    out.assign(_facility);
    if (!_subFacility.empty()) {
        out += ':';
        out += _subFacility;
    }
}

std::string ILogger::getFacility() const {
    return _subFacility.empty() ? _facility : _facility + ":" + _subFacility;
}

void ILogger::infoMetric(const metrics::Record& record) const {
    log(Level::Info, getFacility(), record.toMessage(), record);
}

void ILogger::errorMetric(const metrics::Record& record) const {
    log(Level::Error, getFacility(), record.toMessage(), record);
}

}  // namespace common
