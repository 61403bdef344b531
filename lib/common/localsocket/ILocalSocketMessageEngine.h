#pragma once

#include <string>

namespace common {

// Receives the texts that come back from the logger process.
class ILocalSocketMessageHandler {
public:
    virtual ~ILocalSocketMessageHandler() = default;
    virtual void onLocalSocketMessage(const std::string& message) = 0;
};

// The one socket of a process to the logger process, shared by the
// logger-process sink and the metrics collector. Writes return at once; the
// socket behind it keeps texts while it is not connected.
class ILocalSocketMessageEngine {
public:
    virtual ~ILocalSocketMessageEngine() = default;
    virtual void writeDataToSocket(const std::string& data) = 0;
    // nullptr removes the handler.
    virtual void setMessageHandler(ILocalSocketMessageHandler* handler) = 0;
    virtual void flush() = 0;
};

}  // namespace common
