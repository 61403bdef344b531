/*
 * Serves one local socket name and sends each written text to all clients connected at that
 * moment. The constructor queues the listen call to the given thread, and writes are queued there
 * too, so the server and its sockets are used on that thread. Received texts take the other way,
 * from the client list straight into the handler slot, whose own lock lets handlers be changed
 * without queueing.
 */
#include "qtplatform/LocalSocketServer.h"

#include "qtplatform/LocalServerListen.h"
#include "qtplatform/LoggingCategories.h"
#include "qtplatform/QueuedCall.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

LocalSocketServer::LocalSocketServer(QThread* thread, const std::string& name)
    : _server(std::make_unique<QLocalServer>()), _name(QString::fromStdString(name)) {
    LocalServerClients::Events events;
    events.received = [this](const QString& text, QLocalSocket&) { _handler.deliver(text.toStdString()); };
    _clients = std::make_unique<LocalServerClients>(*_server, *this, lcLocalSocketServer, std::move(events));
    // Both objects move before the listen call is queued, so that it runs on the new thread.
    moveToThread(thread);
    _server->moveToThread(thread);
    queueCall(this, lcLocalSocketServer, "internalListen", [this] { internalListen(); });
}

LocalSocketServer::~LocalSocketServer() {
    qCInfo(lcLocalSocketServer) << "Destroy LocalSocketServer.";
    // The clients go with the server; their disconnections must not reach
    // this object any more.
    _clients.reset();
    // Released after the client list, which was built over this server.
    _server.reset();
}

void LocalSocketServer::resetEventHandlers() {
    _handler.reset();
}

void LocalSocketServer::setMessageHandler(MessageHandler handler) {
    _handler.set(std::move(handler));
}

void LocalSocketServer::writeData(const std::string& data) {
    queueCall(this, lcLocalSocketServer, "internalWriteData",
              [this, text = QString::fromStdString(data)] { internalWriteData(text); });
}

void LocalSocketServer::internalListen() {
    // Qt applies the access option while listening, so it has to be set first.
    _server->setSocketOptions(QLocalServer::WorldAccessOption);
    listenUnlessAnswered(*_server, _name, lcLocalSocketServer);
}

void LocalSocketServer::internalWriteData(const QString& text) {
    const QByteArray frame = localsocketframe::encode(text);
    // Even an empty text encodes to a four-byte length, so an empty frame can only mean a text
    // beyond the limit.
    if (frame.isEmpty()) {
        qCCritical(lcLocalSocketServer) << "Local socket message too long for a frame, dropped:" << text.size();
        return;
    }
    // A copy: a failing client may leave the list while we write.
    const QList<QLocalSocket*> connections = _clients->clients();
    for (QLocalSocket* socket : connections) {
        // A client that cannot be written to is logged and skipped, and the rest still get the
        // frame.
        if (socket->state() != QLocalSocket::ConnectedState) {
            qCCritical(lcLocalSocketServer) << "Local socket write failed because the socket is not in connected state";
        } else if (!socket->isOpen()) {
            qCCritical(lcLocalSocketServer) << "Local socket write failed because the socket is closed";
        } else if (socket->write(frame) == -1) {
            qCCritical(lcLocalSocketServer) << "Local socket write error occured";
        }
    }
}
