#pragma once

#include "common/application/ILocalSocketMessageHandler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace common {

// The one socket of a process to the logger process, shared by the
// logger-process sink and the metrics collector. Writes return at once; the
// socket behind it keeps texts while it is not connected. When the engine
// goes, what was written to a connected server goes out first (within
// kWriteOutLimit); texts waiting for a connection are dropped.
// The platform adapter implements it over its local socket
// (LocalSocketMessageEngine); the process runtime only holds engines.
class ILocalSocketMessageEngine {
public:
    // How long the texts written to a connected server may take to go out
    // when the process lets go of them (the logger stops, the engine goes).
    // A server that reads is far quicker; one that hangs costs no more.
    static constexpr std::chrono::milliseconds kWriteOutLimit{2000};

    virtual ~ILocalSocketMessageEngine() = default;
    // Any thread; the texts reach the server in the order written.
    virtual void writeDataToSocket(const std::string& data) = 0;
    // Texts from the server go to the handler on the adapter's thread; with
    // nullptr they are dropped. Once this returns, the previous handler is
    // not called any more, so its owner may destroy it.
    virtual void setMessageHandler(ILocalSocketMessageHandler* handler) = 0;
    virtual void flush() = 0;
    // Flushes and waits, at most `limit`, until every text written before has
    // left for the server; true when it has. Returns at once while the socket
    // is not connected.
    virtual bool flushAndWait(std::chrono::milliseconds limit) = 0;
};

// Makes an engine connecting to the server of the given name; an empty
// factory stands for a process without the platform's sockets.
using LocalSocketEngineFactory =
    std::function<std::shared_ptr<ILocalSocketMessageEngine>(const std::string& serverName)>;

}  // namespace common
