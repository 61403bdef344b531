#include "qtplatform/LocalSocket.h"

#include "qtplatform/FrameDelivery.h"
#include "qtplatform/LoggingCategories.h"
#include "qtplatform/QueuedCall.h"

#include "macos/PeerCredentials.h"

#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// The answer of a write-out queued to the Qt thread. The caller may stop
// waiting before it comes, and the queued call may be dropped unanswered when
// the thread ends, so both sides share it.
class WriteOutAnswer {
public:
    void give(bool written) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _written = written;
        }
        _given.notify_all();
    }
    // False when no answer came by the deadline.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(_mutex);
        _given.wait_until(lock, deadline, [this] { return _written.has_value(); });
        return _written.value_or(false);
    }

private:
    std::mutex _mutex;
    std::condition_variable _given;
    std::optional<bool> _written;
};

}  // namespace

LocalSocket::LocalSocket(QThread* thread)
    : _socket(std::make_unique<QLocalSocket>()),
      _errorLog(common::ISteadyClock::system(), kErrorLogPeriod),
      _refusalLog(common::ISteadyClock::system(), kErrorLogPeriod),
      _reconnectTimer(new QTimer(this)) {
    _reconnectTimer->setInterval(kReconnectIntervalMs);
    moveToThread(thread);
    _socket->moveToThread(thread);
    connect(_socket.get(), &QLocalSocket::connected, this, &LocalSocket::onLocalSocketConnected);
    connect(_socket.get(), &QLocalSocket::disconnected, this, &LocalSocket::onLocalSocketDisconnected);
    connect(_socket.get(), &QLocalSocket::errorOccurred, this, &LocalSocket::onLocalSocketErrorOccured);
    connect(_socket.get(), &QLocalSocket::readyRead, this, &LocalSocket::onConnectionReadyRead);
    connect(_socket.get(), &QLocalSocket::bytesWritten, this, [this] { _serverStalled = false; });
    connect(_reconnectTimer, &QTimer::timeout, this, &LocalSocket::onTryToReconnect);
    if (!QMetaObject::invokeMethod(
            _reconnectTimer, [timer = _reconnectTimer] { timer->start(kReconnectIntervalMs); },
            Qt::QueuedConnection)) {
        qCCritical(lcLocalSocket) << "failed to start reconnect localsocket timer";
    }
}

LocalSocket::~LocalSocket() {
    // Closing the socket signals its disconnection; nothing of this object
    // may react to that any more.
    _socket->disconnect(this);
}

void LocalSocket::connectSocket(const std::string& name) {
    // The name travels with the call, so only the Qt thread touches it.
    queueCall(this, lcLocalSocket, "internalConnect",
              [this, name = QString::fromStdString(name)] { internalConnect(name); });
}

void LocalSocket::disconnectSocket() {
    queueCall(this, lcLocalSocket, "internalDisconnect", [this] { internalDisconnect(); });
}

void LocalSocket::writeData(const std::string& text) {
    queueCall(this, lcLocalSocket, "internalWrite",
              [this, message = QString::fromStdString(text)] { internalWrite(message); });
}

void LocalSocket::resetEventHandlers() {
    _handler.reset();
}

void LocalSocket::setMessageHandler(MessageHandler handler) {
    _handler.set(std::move(handler));
}

void LocalSocket::flush() {
    queueCall(this, lcLocalSocket, "flush", [this] { _socket->flush(); });
}

bool LocalSocket::flushAndWait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (QThread::currentThread() == thread()) {
        return writeOut(deadline);
    }
    // A queued call would never run: the texts cannot go out any more.
    if (!thread()->isRunning()) {
        return false;
    }
    // Queued behind the writes before it, so they are in Qt's buffer when it runs.
    auto answer = std::make_shared<WriteOutAnswer>();
    if (!queueCall(this, lcLocalSocket, "internalFlushAndWait",
                   [this, answer, deadline] { answer->give(writeOut(deadline)); })) {
        return false;
    }
    return answer->waitUntil(deadline);
}

bool LocalSocket::writeOut(std::chrono::steady_clock::time_point deadline) {
    if (_socket->state() != QLocalSocket::ConnectedState) {
        return false;
    }
    _socket->flush();
    while (_socket->bytesToWrite() > 0 && !_serverStalled) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !_socket->waitForBytesWritten(static_cast<int>(left.count()))) {
            break;
        }
    }
    if (_socket->state() != QLocalSocket::ConnectedState) {
        return false;
    }
    if (_socket->bytesToWrite() > 0) {
        if (!_serverStalled) {
            qCWarning(lcLocalSocket) << "Local socket server does not read, bytes still to write:"
                                     << _socket->bytesToWrite();
        }
        _serverStalled = true;
        return false;
    }
    return true;
}

void LocalSocket::internalConnect(const QString& name) {
    _name = name;
    if (_socket->state() != QLocalSocket::UnconnectedState) {
        return;
    }
    _socket->setServerName(_name);
    _socket->connectToServer(QIODevice::ReadWrite);
}

void LocalSocket::internalDisconnect() {
    _socket->disconnectFromServer();
}

void LocalSocket::internalWrite(const QString& message) {
    if (_socket->state() != QLocalSocket::ConnectedState) {
        _buffer.append(message);
        internalConnect(_name);
        return;
    }
    if (!_socket->isOpen()) {
        _buffer.append(message);
        return;
    }
    writeFrame(message);
}

void LocalSocket::writeFrame(const QString& message) {
    const QByteArray frame = localsocketframe::encode(message);
    if (frame.isEmpty()) {
        qCCritical(lcLocalSocket) << "Local socket message too long for a frame, dropped:" << message.size();
        return;
    }
    // A server that keeps the connection and stops reading (a logger process
    // that hangs) would make Qt's write buffer grow without end: it is
    // bounded like the outgoing buffer, by dropping what comes past it.
    if (static_cast<std::size_t>(_socket->bytesToWrite()) + static_cast<std::size_t>(frame.size()) >
        OutgoingBuffer::kDefaultLimitBytes) {
        if (_droppedUnread++ == 0) {
            qCWarning(lcLocalSocket) << "Local socket server does not read, texts are dropped until it does";
        }
        return;
    }
    if (_droppedUnread > 0) {
        qCWarning(lcLocalSocket).noquote() << "Local socket server reads again, texts dropped meanwhile:"
                                           << _droppedUnread;
        _droppedUnread = 0;
    }
    if (_socket->write(frame) == -1) {
        qCCritical(lcLocalSocket) << "Local socket write error occured";
    }
}

bool LocalSocket::serverMayReadUs() {
    // The logger process of this installation runs as our user, or as root
    // for a root role; anyone else who listens under the name took it.
    const std::shared_ptr<macos::IPeerCredentials> credentials = macos::peerCredentials();
    const std::optional<std::uint32_t> server =
        credentials->peerUserId(static_cast<int>(_socket->socketDescriptor()));
    if (server && (*server == credentials->ownUserId() || *server == 0)) {
        return true;
    }
    if (_refusalLog.allow()) {
        qCWarning(lcLocalSocket).noquote()
            << "Local socket server runs as another user, nothing is sent to it:"
            << (server ? QStringLiteral("user id %1").arg(*server) : QStringLiteral("user unknown")) << "at"
            << _name;
    }
    _refusingServer = true;
    _socket->abort();
    return false;
}

void LocalSocket::onLocalSocketConnected() {
    if (!serverMayReadUs()) {
        return;
    }
    qCInfo(lcLocalSocket) << "Connected local socket, number of buffered messages:" << _buffer.size()
                          << ", sending them now";
    if (const std::uint64_t dropped = _buffer.takeDropped()) {
        qCWarning(lcLocalSocket) << "Local socket buffer was full, oldest messages dropped:" << dropped;
    }
    _reconnectTimer->stop();
    _reader.clear();
    // Written here rather than queued again, so that they go out before any
    // message written after them.
    for (const QString& message : _buffer.takeAll()) {
        writeFrame(message);
    }
}

void LocalSocket::onLocalSocketDisconnected() {
    // A server we hung up on is tried again like a missing one, without a
    // line every 3 seconds.
    if (!std::exchange(_refusingServer, false)) {
        qCInfo(lcLocalSocket) << "Disconnected local socket";
    }
    _reader.clear();
    _reconnectTimer->start(kReconnectIntervalMs);
}

void LocalSocket::onLocalSocketErrorOccured(QLocalSocket::LocalSocketError error) {
    if (!_errorLog.allow()) {
        return;
    }
    qCInfo(lcLocalSocket) << "Local socket anomaly occured: " << error << "-" << _socket->errorString();
    qCDebug(lcLocalSocket) << "Socket name:" << _name;
}

void LocalSocket::onConnectionReadyRead() {
    if (!deliverReceivedFrames(*_socket, _reader, _handler)) {
        qCWarning(lcLocalSocket) << "Local socket received a broken frame, reconnecting";
        _socket->abort();
    }
}

void LocalSocket::onTryToReconnect() {
    internalConnect(_name);
}
