#pragma once

#include "common/application/ILocalSocketMessageHandler.h"

#include <string>

namespace common {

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
