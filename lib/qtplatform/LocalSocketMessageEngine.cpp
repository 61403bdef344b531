#include "qtplatform/LocalSocketMessageEngine.h"

#include "qtplatform/IQtSocketPlugin.h"

#include <memory>

namespace common {

std::shared_ptr<ILocalSocketMessageEngine> LocalSocketMessageEngine::create(const IQtSocketPlugin& plugin,
                                                                            const std::string& serverName) {
    return std::make_shared<LocalSocketMessageEngine>(plugin, serverName);
}

LocalSocketEngineFactory LocalSocketMessageEngine::factoryOver(const IQtSocketPlugin* plugin) {
    if (plugin == nullptr) {
        return {};
    }
    return [plugin](const std::string& serverName) { return create(*plugin, serverName); };
}

LocalSocketMessageEngine::LocalSocketMessageEngine(const IQtSocketPlugin& plugin, const std::string& serverName)
    : _socket(plugin.createLocalSocket()) {
    // Until a handler is set the socket has none, and what arrives is dropped.
    _socket->connectSocket(serverName);
}

LocalSocketMessageEngine::~LocalSocketMessageEngine() {
    // The socket is deleted on the Qt thread, and the platform may stop that
    // thread right after: the writes queued there would go unrun, and what
    // Qt's buffer holds would be cut off with the socket.
    _socket->flushAndWait(kWriteOutLimit);
    _socket->disconnectSocket();
}

void LocalSocketMessageEngine::writeDataToSocket(const std::string& data) {
    _socket->writeData(data);
}

void LocalSocketMessageEngine::setMessageHandler(ILocalSocketMessageHandler* handler) {
    // The socket swaps its handler under the lock it delivers under, so once
    // this returns no text is on its way to the previous handler: the owner
    // may destroy it right after removing it. A pointer read on the Qt thread
    // could still be in use at that moment.
    if (handler == nullptr) {
        _socket->setMessageHandler(ILocalSocket::MessageHandler());
        return;
    }
    _socket->setMessageHandler([handler](const std::string& message) { handler->onLocalSocketMessage(message); });
}

void LocalSocketMessageEngine::flush() {
    _socket->flush();
}

bool LocalSocketMessageEngine::flushAndWait(std::chrono::milliseconds limit) {
    return _socket->flushAndWait(limit);
}

}  // namespace common
