#pragma once

#include "qtplatform/ILocalSocketServer.h"
#include "qtplatform/LocalServerClients.h"
#include "qtplatform/MessageHandlerSlot.h"

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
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

    MessageHandlerSlot _handler;
    std::unique_ptr<QLocalServer> _server;
    std::unique_ptr<LocalServerClients> _clients;
    QString _name;
};
