#pragma once

#include "qtplatform/ILocalSocketServer.h"
#include "qtplatform/LocalSocketFrame.h"
#include "qtplatform/MessageHandlerSlot.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QThread;

// The adapter's local socket server (see ILocalSocketServer). It lives on the
// Qt thread with its clients; writeData queues its work there.
class LocalSocketServer : public QObject, public ILocalSocketServer {
    Q_OBJECT

public:
    LocalSocketServer(QThread* thread, const std::string& name);
    ~LocalSocketServer() override;

    void resetEventHandlers() override;
    void setMessageHandler(MessageHandler handler) override;
    void writeData(const std::string& data) override;

private:
    void internalListen();
    void internalWriteData(const QString& text);
    void onNewConnection();
    void onConnectionReadyRead();
    void onDisconnected();
    void addNewConnection(QLocalSocket* socket);
    void dropConnection(QLocalSocket* socket);

    MessageHandlerSlot _handler;
    std::unique_ptr<QLocalServer> _server;
    QList<QLocalSocket*> _connections;
    // The unread tail of each client's stream.
    QHash<QLocalSocket*, localsocketframe::FrameReader> _readers;
    QString _name;
};
