#pragma once

#include "qtplatform/LocalSocketFrame.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;
class QObject;

// The accept path every local socket server of the system shares: it takes
// each connection the server accepts, reads its stream frame by frame
// (however the frames are cut into writes) and lets the connection go when it
// ends. A connection whose frame length no writer sends is closed, since the
// rest of its stream cannot be read and a huge frame must not be waited for.
// The server's own rules (who a client is, what it is told) stay with the
// owner. Lives on the thread of the server and of the context object, which
// receives every signal of the server and its clients.
class LocalServerClients {
public:
    struct Events {
        // Each text of a whole frame, in order, with the client that sent it.
        std::function<void(const QString& text, QLocalSocket& client)> received;
        // A client's connection ended; it is let go right after, unless the
        // owner has let it go meanwhile.
        std::function<void(QLocalSocket& client)> disconnected;
        // A client is let go: the owner forgets what it held of it.
        std::function<void(QLocalSocket& client)> dropped;
    };

    LocalServerClients(QLocalServer& server, QObject& context, const QLoggingCategory& (*category)(), Events events);
    // Stops hearing the server and the clients; call it while they live.
    ~LocalServerClients();

    LocalServerClients(const LocalServerClients&) = delete;
    LocalServerClients& operator=(const LocalServerClients&) = delete;

    // Takes what the client's stream holds now and delivers its frames.
    void readFrom(QLocalSocket& client);
    // Closes the client and lets it go.
    void drop(QLocalSocket& client);
    bool holds(QLocalSocket& client) const;
    // The clients in the order they came.
    const QList<QLocalSocket*>& clients() const;

private:
    void acceptPending();
    void onDisconnected(QLocalSocket& client);

    QLocalServer& _server;
    QObject& _context;
    const QLoggingCategory& (*_category)();
    Events _events;
    QList<QLocalSocket*> _clients;
    // Each client's unread tail: a frame may arrive in pieces.
    QHash<QLocalSocket*, localsocketframe::FrameReader> _readers;
};
