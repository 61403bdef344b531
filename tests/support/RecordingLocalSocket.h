#pragma once

// The platform adapter's local sockets as the logging code sees them, without
// the adapter: a plug-in whose sockets record what they are asked to do and
// let the test deliver texts from the "server".
#include "qtplatform/IQtSocketPlugin.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// What one recorded socket was asked; it outlives the socket.
struct RecordedSocket {
    std::string connectedTo;
    std::vector<std::string> written;
    int flushes = 0;
    int disconnects = 0;
    bool deleted = false;
    ILocalSocket::MessageHandler handler;

    // Hands the text to the socket's current handler, as the adapter would.
    void deliver(const std::string& text) const {
        if (handler) {
            handler(text);
        }
    }
};

class RecordingSocketPlugin final : public IQtSocketPlugin {
public:
    AdapterObjectPtr<ILocalSocket> createLocalSocket() const override;
    // Not used by the logging code.
    AdapterObjectPtr<ILocalSocketServer> createLocalSocketServer(const std::string& name) const override;

    // Every socket made, in order.
    std::vector<std::shared_ptr<RecordedSocket>> sockets() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _sockets;
    }

private:
    mutable std::mutex _mutex;
    mutable std::vector<std::shared_ptr<RecordedSocket>> _sockets;
};

}  // namespace testsupport
