#pragma once

#include "qtplatform/ILocalSocket.h"
#include "qtplatform/LocalSocketFrame.h"
#include "qtplatform/LogRateLimit.h"
#include "qtplatform/MessageHandlerSlot.h"
#include "qtplatform/OutgoingBuffer.h"

#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

class QThread;
class QTimer;

// The adapter's local-socket client (see ILocalSocket). It lives on the Qt
// thread; the public operations queue their work there.
class LocalSocket : public QObject, public ILocalSocket {
    Q_OBJECT

public:
    static constexpr int kReconnectIntervalMs = 3000;
    // Connection errors are logged at most once in this period.
    static constexpr std::chrono::minutes kErrorLogPeriod{30};

    explicit LocalSocket(QThread* thread);
    ~LocalSocket() override;

    void connectSocket(const std::string& name) override;
    void disconnectSocket() override;
    void writeData(const std::string& text) override;
    void resetEventHandlers() override;
    void setMessageHandler(MessageHandler handler) override;
    void flush() override;
    bool flushAndWait(std::chrono::milliseconds limit) override;

private:
    void internalConnect(const QString& name);
    void internalDisconnect();
    void internalWrite(const QString& message);
    void writeFrame(const QString& message);
    // Writes out what Qt's buffer holds for a connected server, blocking the
    // Qt thread until it is empty or the deadline has passed.
    bool writeOut(std::chrono::steady_clock::time_point deadline);
    // Hangs up on a server that runs as neither our user nor root: false.
    bool serverMayReadUs();
    void onLocalSocketConnected();
    void onLocalSocketDisconnected();
    void onLocalSocketErrorOccured(QLocalSocket::LocalSocketError error);
    void onConnectionReadyRead();
    void onTryToReconnect();

    std::unique_ptr<QLocalSocket> _socket;
    QString _name;
    OutgoingBuffer _buffer;
    LogRateLimit _errorLog;
    LogRateLimit _refusalLog;
    // The disconnection to come is our hanging up on such a server.
    bool _refusingServer = false;
    QTimer* _reconnectTimer;
    MessageHandlerSlot _handler;
    localsocketframe::FrameReader _reader;
    // Texts dropped since the server stopped reading.
    std::uint64_t _droppedUnread = 0;
    // A write-out ran out of time with bytes still pending; cleared once the
    // server takes bytes again. Until then nobody waits for it a second time.
    bool _serverStalled = false;
};
