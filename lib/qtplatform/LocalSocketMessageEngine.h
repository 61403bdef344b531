#pragma once

#include "common/localsocket/ILocalSocketMessageEngine.h"
#include "qtplatform/AdapterObjectPtr.h"
#include "qtplatform/ILocalSocket.h"

#include <memory>
#include <string>

class IQtSocketPlugin;

namespace common {

// The process runtime's engine over one local socket of the platform adapter.
// It adds no framing, buffering or retry of its own: the adapter's socket
// frames each text, keeps texts while it is not connected and reconnects by
// itself.
class LocalSocketMessageEngine final : public ILocalSocketMessageEngine {
public:
    // A socket of the platform adapter, connecting to the server of that
    // name at once and again every 3 seconds until it is connected.
    static std::shared_ptr<ILocalSocketMessageEngine> create(const IQtSocketPlugin& plugin,
                                                             const std::string& serverName);
    // Engines over the plug-in's sockets; an empty factory without one.
    static LocalSocketEngineFactory factoryOver(const IQtSocketPlugin* plugin);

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
