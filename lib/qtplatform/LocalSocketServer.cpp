#include "qtplatform/LocalSocketServer.h"

#include "qtplatform/FrameDelivery.h"
#include "qtplatform/LocalServerListen.h"
#include "qtplatform/LoggingCategories.h"
#include "qtplatform/QueuedCall.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

LocalSocketServer::LocalSocketServer(QThread* thread, const std::string& name)
    : _server(std::make_unique<QLocalServer>()), _name(QString::fromStdString(name)) {
    moveToThread(thread);
    _server->moveToThread(thread);
    queueCall(this, lcLocalSocketServer, "internalListen", [this] { internalListen(); });
}

LocalSocketServer::~LocalSocketServer() {
    qCInfo(lcLocalSocketServer) << "Destroy LocalSocketServer.";
    // The clients go with the server; their disconnections must not reach
    // this object any more.
    for (QLocalSocket* socket : _connections) {
        socket->disconnect(this);
    }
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
    _server->setSocketOptions(QLocalServer::WorldAccessOption);
    connect(_server.get(), &QLocalServer::newConnection, this, &LocalSocketServer::onNewConnection);
    listenUnlessAnswered(*_server, _name, lcLocalSocketServer);
}

void LocalSocketServer::onNewConnection() {
    qCInfo(lcLocalSocketServer) << "New local socket connection.";
    while (_server->hasPendingConnections()) {
        addNewConnection(_server->nextPendingConnection());
    }
}

void LocalSocketServer::addNewConnection(QLocalSocket* socket) {
    _connections.append(socket);
    _readers.insert(socket, localsocketframe::FrameReader());
    connect(socket, &QLocalSocket::readyRead, this, &LocalSocketServer::onConnectionReadyRead);
    connect(socket, &QLocalSocket::disconnected, this, &LocalSocketServer::onDisconnected);
}

void LocalSocketServer::onConnectionReadyRead() {
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (socket == nullptr || !_readers.contains(socket)) {
        return;
    }
    if (!deliverReceivedFrames(*socket, _readers[socket], _handler)) {
        qCWarning(lcLocalSocketServer) << "Local socket client sent a broken frame, closing its connection";
        socket->abort();
    }
}

void LocalSocketServer::onDisconnected() {
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (socket == nullptr) {
        return;
    }
    qCInfo(lcLocalSocketServer) << "Socket disconnected.";
    dropConnection(socket);
}

void LocalSocketServer::dropConnection(QLocalSocket* socket) {
    _readers.remove(socket);
    if (!_connections.removeOne(socket)) {
        qCWarning(lcLocalSocketServer) << "Could not remove socket connection from connection list.";
    }
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

void LocalSocketServer::internalWriteData(const QString& text) {
    const QByteArray frame = localsocketframe::encode(text);
    if (frame.isEmpty()) {
        qCCritical(lcLocalSocketServer) << "Local socket message too long for a frame, dropped:" << text.size();
        return;
    }
    // A copy: a failing client may leave the list while we write.
    const QList<QLocalSocket*> connections = _connections;
    for (QLocalSocket* socket : connections) {
        if (socket->state() != QLocalSocket::ConnectedState) {
            qCCritical(lcLocalSocketServer) << "Local socket write failed because the socket is not in connected state";
        } else if (!socket->isOpen()) {
            qCCritical(lcLocalSocketServer) << "Local socket write failed because the socket is closed";
        } else if (socket->write(frame) == -1) {
            qCCritical(lcLocalSocketServer) << "Local socket write error occured";
        }
    }
}
