/*
 * Tracks the clients of a local server from accept to release. Each client gets an entry in the
 * list and a frame reader; its bytes pass through that reader and come out as texts for the owner.
 * A closed connection or a call from the owner ends in drop, which removes both entries.
 */
#include "qtplatform/LocalServerClients.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>

LocalServerClients::LocalServerClients(QLocalServer& server, QObject& context,
                                       const QLoggingCategory& (*category)(), Events events)
    : _server(server), _context(context), _category(category), _events(std::move(events)) {
    QObject::connect(&_server, &QLocalServer::newConnection, &_context, [this] { acceptPending(); });
}

LocalServerClients::~LocalServerClients() {
    // The connected lambdas hold this object's address, so none may stay connected.
    QObject::disconnect(&_server, nullptr, &_context, nullptr);
    for (QLocalSocket* client : _clients) {
        client->disconnect(&_context);
    }
}

void LocalServerClients::acceptPending() {
    qCInfo(_category) << "New local socket connection.";
    // Drains the queue, as several connections may be waiting by the time the signal is handled.
    while (_server.hasPendingConnections()) {
        QLocalSocket* client = _server.nextPendingConnection();
        _clients.append(client);
        _readers.insert(client, localsocketframe::FrameReader());
        QObject::connect(client, &QLocalSocket::readyRead, &_context, [this, client] { readFrom(*client); });
        QObject::connect(client, &QLocalSocket::disconnected, &_context, [this, client] { onDisconnected(*client); });
    }
}

void LocalServerClients::readFrom(QLocalSocket& client) {
    const auto reader = _readers.find(&client);
    if (reader == _readers.end()) {
        return;
    }
    // Texts are gathered before the first handler runs: a handler may drop the client, which
    // erases the entry the iterator points to.
    QStringList texts;
    const bool intact = reader->append(client.readAll(), texts);
    for (const QString& text : texts) {
        if (_events.received) {
            _events.received(text, client);
        }
    }
    if (!intact) {
        qCWarning(_category) << "Local socket client sent a broken frame, closing its connection";
        client.abort();
    }
}

void LocalServerClients::onDisconnected(QLocalSocket& client) {
    qCInfo(_category) << "Socket disconnected.";
    if (_events.disconnected) {
        _events.disconnected(client);
    }
    // The owner's handler may already have dropped the client; a second drop would report it
    // twice.
    if (holds(client)) {
        drop(client);
    }
}

void LocalServerClients::drop(QLocalSocket& client) {
    _readers.remove(&client);
    if (!_clients.removeOne(&client)) {
        qCWarning(_category) << "Could not remove socket connection from connection list.";
    }
    if (_events.dropped) {
        _events.dropped(client);
    }
    // Cut off before closing, so that close cannot lead back into onDisconnected.
    client.disconnect(&_context);
    client.close();
    // Deferred, because drop can run inside one of this client's own signals.
    client.deleteLater();
}

bool LocalServerClients::holds(QLocalSocket& client) const {
    return _clients.contains(&client);
}

const QList<QLocalSocket*>& LocalServerClients::clients() const {
    return _clients;
}
