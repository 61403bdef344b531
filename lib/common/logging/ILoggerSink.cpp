/*
 * Base part of every sink: it keeps the name and guards the session id with a mutex.
 */
#include "common/logging/ILoggerSink.h"

#include <utility>

namespace common {

ILoggerSink::ILoggerSink(std::string name) : _name(std::move(name)) {}

ILoggerSink::~ILoggerSink() = default;

void ILoggerSink::flush() {}

// Returns a copy, since a reference would be read after the lock is released.
std::string ILoggerSink::getSessionId() const {
    std::lock_guard<std::mutex> lock(_sessionIdMutex);
    return _sessionId;
}

void ILoggerSink::setSessionId(const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(_sessionIdMutex);
    _sessionId = sessionId;
}

}  // namespace common
