#pragma once

#include "common/localsocket/ILocalSocketMessageEngine.h"
#include "qtplatform/AdapterObjectPtr.h"
#include "qtplatform/ILocalSocket.h"

#include <string>

namespace common {

// The engine over one local socket of the platform adapter. It adds no
// framing, buffering or retry of its own: the adapter's socket frames each
// text, keeps texts while it is not connected and reconnects by itself.
class LocalSocketMessageEngine final : public ILocalSocketMessageEngine {
public:
    LocalSocketMessageEngine(const IQtSocketPlugin& plugin, const std::string& serverName);
    // Waits for what a connected server has still to receive; texts still
    // waiting for a connection are dropped with the socket.
    ~LocalSocketMessageEngine() override;
    LocalSocketMessageEngine(const LocalSocketMessageEngine&) = delete;
    LocalSocketMessageEngine& operator=(const LocalSocketMessageEngine&) = delete;

    void writeDataToSocket(const std::string& data) override;
    void setMessageHandler(ILocalSocketMessageHandler* handler) override;
    void flush() override;
    bool flushAndWait(std::chrono::milliseconds limit) override;

private:
    AdapterObjectPtr<ILocalSocket> _socket;
};

}  // namespace common
