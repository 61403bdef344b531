/*
 * Runs one QWebSocket on a Qt thread for a caller on another thread. Opening, closing, sending and
 * pinging are queued to the Qt thread; the socket's signals arrive there in the onWebSocket
 * methods, which post the caller's handlers as tasks to _queue. The flags that internalOpen resets
 * describe the current attempt and keep repeated signals about one failure or one end from being
 * reported twice. Proxy choice and proxy credentials come from the shared ProxyAuthenticator.
 */
#include "qtplatform/WebSocket.h"

#include "qtplatform/LogUtils.h"
#include "qtplatform/LoggingCategories.h"
#include "qtplatform/ProxyAuthenticator.h"
#include "qtplatform/QueuedCall.h"
#include "qtplatform/SslError.h"
#include "qtplatform/SslErrorPolicy.h"

#include "common/metrics/IMetricsCollector.h"
#include "common/scheduler/ITaskQueue.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QThread>
#include <QUrl>
#include <QWebSocket>

namespace {

std::vector<std::uint8_t> bytesOf(const QByteArray& data) {
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

// Makes a deep copy, so a queued call owns its bytes after the caller's vector is gone.
QByteArray qtBytesOf(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()));
}

}  // namespace

WebSocket::WebSocket(QThread* thread, ProxyAuthenticator& authenticator, std::unique_ptr<common::ITaskQueue> queue,
                     std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector)
    : _socket(std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::Version13)),
      _authenticator(authenticator),
      _queue(std::move(queue)),
      _metricsCollector(std::move(metricsCollector)) {
    if (_authenticator.isProxyEnabled()) {
        qCDebug(lcWebSocket).noquote().nospace()
            << "Proxy address is set: " << _authenticator.host() << ":" << _authenticator.port();
    }
    // The socket is not a child of this object, so each has to be moved by itself. With both on
    // one thread the signals are delivered as direct calls, which two slots depend on: the
    // QAuthenticator must be filled in, and ignoreSslErrors called, before the signal returns.
    _socket->moveToThread(thread);
    moveToThread(thread);
    connectWebSocketSignals();
    qCDebug(lcWebSocket) << "created on thread" << thread;
}

WebSocket::~WebSocket() {
    // The queue is finished here in the body, before any member is destroyed. Left to the member
    // destructors, _handlers would go before _queue, as it is declared after it, while tasks
    // posted through it could still be waiting.
    _queue->finish([](bool&, common::ITaskQueue::TaskId) {}, true);
    qCDebug(lcWebSocket) << "destroyed";
    // Closing the socket signals its disconnection; nothing of this object
    // may react to that any more.
    _socket->disconnect(this);
}

QString WebSocket::webSocketUrl(const QString& url) {
    static const QString secure = QStringLiteral("https://");
    if (url.startsWith(secure, Qt::CaseInsensitive)) {
        return QStringLiteral("wss://") + url.mid(secure.size());
    }
    return url;
}

// Only the URL of _request is replaced, so headers set earlier stay in it and are sent again by
// each later open. The lambda holds its own copies, which lets the caller go on changing both
// members without a lock.
void WebSocket::open(const std::string& url) {
    _request.setUrl(QUrl(webSocketUrl(QString::fromStdString(url)), QUrl::TolerantMode));
    queueCall(this, lcWebSocket, "internalOpen",
              [this, request = _request, ignoreList = _ignoreList] { internalOpen(request, ignoreList); });
}

void WebSocket::close() {
    queueCall(this, lcWebSocket, "internalClose", [this] { internalClose(); });
}

// Has no effect on a connection under way; the header goes out with the next open. Setting the
// same name twice keeps the later value.
void WebSocket::setRawHeader(const std::string& name, const std::string& value) {
    _request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
}

void WebSocket::setProxyCredentials(const std::wstring& user, const std::wstring& password) {
    qCDebug(lcWebSocket) << "proxy credentials updated";
    _authenticator.setCredentials(QString::fromStdWString(user), QString::fromStdWString(password));
}

// The target is looked up by name at run time, so internalSendBinaryMessage must remain a slot
// with exactly this name and parameter type. A mismatch still compiles and shows only as the false
// result logged here. The same holds for text messages and pings.
void WebSocket::sendBinaryMessage(const std::vector<std::uint8_t>& message) {
    if (!QMetaObject::invokeMethod(this, "internalSendBinaryMessage", Qt::QueuedConnection,
                                   Q_ARG(QByteArray, qtBytesOf(message)))) {
        qCCritical(lcWebSocket) << "failed to call internalSendBinaryMessage";
    }
}

void WebSocket::sendTextMessage(const std::string& message) {
    if (!QMetaObject::invokeMethod(this, "internalSendTextMessage", Qt::QueuedConnection,
                                   Q_ARG(QString, QString::fromStdString(message)))) {
        qCCritical(lcWebSocket) << "failed to call internalSendTextMessage";
    }
}

void WebSocket::ping(const std::vector<std::uint8_t>& payload) {
    if (!QMetaObject::invokeMethod(this, "internalPing", Qt::QueuedConnection, Q_ARG(QByteArray, qtBytesOf(payload)))) {
        qCCritical(lcWebSocket) << "failed to call internalPing";
    }
}

// Replaces the earlier list rather than adding to it, and reaches onWebSocketSslErrors only
// through the copy that the next open makes.
void WebSocket::ignoreSslErrors(const std::vector<SslError::ErrorCode>& codes) {
    _ignoreList = SslError::toQSslErrors(codes);
}

void WebSocket::resetEventHandlers() {
    _handlers.reset();
}

void WebSocket::setBinaryMessageReceivedHandler(BinaryMessageReceivedHandler handler) {
    _handlers.set(&Handlers::binaryMessageReceived, std::move(handler));
}

void WebSocket::setBinaryMessageSentHandler(MessageSentHandler handler) {
    _handlers.set(&Handlers::binaryMessageSent, std::move(handler));
}

void WebSocket::setTextMessageReceivedHandler(TextMessageReceivedHandler handler) {
    _handlers.set(&Handlers::textMessageReceived, std::move(handler));
}

void WebSocket::setTextMessageSentHandler(MessageSentHandler handler) {
    _handlers.set(&Handlers::textMessageSent, std::move(handler));
}

void WebSocket::setConnectedHandler(ConnectedHandler handler) {
    _handlers.set(&Handlers::connected, std::move(handler));
}

void WebSocket::setDisconnectedHandler(DisconnectedHandler handler) {
    _handlers.set(&Handlers::disconnected, std::move(handler));
}

void WebSocket::setErrorHandler(ErrorHandler handler) {
    _handlers.set(&Handlers::error, std::move(handler));
}

void WebSocket::setSslErrorHandler(SslErrorHandler handler) {
    _handlers.set(&Handlers::sslError, std::move(handler));
}

void WebSocket::setPongHandler(PongHandler handler) {
    _handlers.set(&Handlers::pong, std::move(handler));
}

void WebSocket::setProxyAuthenticationRequiredHandler(ProxyAuthenticationRequiredHandler handler) {
    _handlers.set(&Handlers::proxyAuthenticationRequired, std::move(handler));
}

void WebSocket::connectWebSocketSignals() {
    QWebSocket* socket = _socket.get();
    connect(socket, &QWebSocket::connected, this, &WebSocket::onWebSocketConnected);
    connect(socket, &QWebSocket::disconnected, this, &WebSocket::onWebSocketDisconnected);
    connect(socket, &QWebSocket::aboutToClose, this, &WebSocket::onWebSocketAboutToClose);
    // QWebSocket::error is both a getter and a signal, so the overload has to be picked by its
    // argument type.
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &WebSocket::onWebSocketError);
    connect(socket, &QWebSocket::sslErrors, this, &WebSocket::onWebSocketSslErrors);
    connect(socket, &QWebSocket::pong, this, &WebSocket::onWebSocketPong);
    connect(socket, &QWebSocket::textMessageReceived, this, &WebSocket::onWebSocketTextMessageReceived);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &WebSocket::onWebSocketBinaryMessageReceived);
    connect(socket, &QWebSocket::proxyAuthenticationRequired, this,
            &WebSocket::onWebSocketProxyAuthenticationRequired);
}

// Starts one attempt. An open while the socket is still connecting, connected or closing is
// dropped with a warning and no handler call; the check stands before the resets so that the
// attempt under way keeps its flags.
void WebSocket::internalOpen(const QNetworkRequest& request, const QList<QSslError::SslError>& ignoreList) {
    if (_socket->state() != QAbstractSocket::UnconnectedState) {
        qCWarning(lcWebSocket).noquote().nospace()
            << "Trying to open a socket which is already in " << _socket->state() << " state.";
        return;
    }
    // The state is reset before the socket is opened, because Qt may signal a failure from inside
    // open. _connectedOnce is left out on purpose of its scope: it spans attempts and steers
    // internalClose.
    _activeIgnoreList = ignoreList;
    _endPending = true;
    _offeredCredentials = false;
    _connectedNow = false;
    _closing = false;
    _errorPosted = false;
    qCDebug(lcWebSocket) << "opening with URL:" << request.url().toDisplayString(QUrl::RemovePassword);
    // Each opening goes through the proxy the system names for its URL at
    // that moment, set on this socket alone.
    _socket->setProxy(_authenticator.proxyFor(request.url()));
    _socket->open(request);
}

void WebSocket::internalClose() {
    qCDebug(lcWebSocket) << "closing";
    // Once an open has succeeded, closing is left to the closing handshake, and the Disconnected
    // handler is called from the socket's own signal through webSocketDisconnected.
    if (_connectedOnce) {
        _socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        return;
    }
    // A first open still under way would otherwise finish its handshake and
    // hold a link that its owner, told of the disconnection, no longer knows
    // of. Its end is the one reported here: the abort's signals find none
    // pending.
    if (_endPending) {
        // Has to be cleared before abort, whose signals can arrive within the call and would
        // otherwise report this end a second time.
        _endPending = false;
        _socket->abort();
        addRecord("websocket-disconnected", false);
    }
    // A close with no open pending, before any connection was made, comes here too: the caller is
    // answered with Disconnected, though no metrics record is written.
    if (!_handlers.isSet(&Handlers::disconnected)) {
        qCCritical(lcWebSocket) << "disconnected handler is not set up correctly";
        return;
    }
    postDisconnected();
}

void WebSocket::internalSendBinaryMessage(const QByteArray& message) {
    const qint64 accepted = _socket->sendBinaryMessage(message);
    // Whole means that the socket took every payload byte for writing, not that the peer received
    // them. An unconnected socket takes 0, so a 10-byte message is then reported as not sent.
    const bool whole = accepted == message.size();
    if (!whole) {
        qCWarning(lcWebSocket) << "failed to send the whole binary message, only" << accepted << "of"
                               << message.size() << "Byte(s)";
    }
    postSent(&Handlers::binaryMessageSent, whole);
}

void WebSocket::internalSendTextMessage(const QString& message) {
    // The socket counts UTF-8 bytes while QString::size counts UTF-16 units, so the expected
    // length is taken from the encoded text. A lone "é" is 1 unit but 2 bytes; compared with
    // size(), its complete sending would look like a failure.
    const qint64 expected = message.toUtf8().size();
    const qint64 accepted = _socket->sendTextMessage(message);
    const bool whole = accepted == expected;
    if (!whole) {
        qCWarning(lcWebSocket) << "failed to send the whole text message, only" << accepted << "of" << expected
                               << "Byte(s)";
    }
    postSent(&Handlers::textMessageSent, whole);
}

void WebSocket::internalPing(const QByteArray& payload) {
    qCDebug(lcWebSocket) << "pinging with payload of" << payload.size() << "Byte(s)";
    // A WebSocket control frame carries at most 125 bytes of payload. Qt cuts off the rest, so the
    // length logged above can be larger than the length sent.
    _socket->ping(payload);
}

void WebSocket::postSent(MessageSentHandler Handlers::*handler, bool whole) {
    if (_handlers.isSet(handler)) {
        _handlers.post(*_queue, handler, whole);
    }
}

// The task keeps only the pointer, so text must outlive it; the callers pass string literals.
void WebSocket::logWhenRun(const char* text) {
    _queue->push([text](bool&, common::ITaskQueue::TaskId) { qCDebug(lcWebSocket) << text; }, 0,
                 common::ITaskQueue::TaskPriority::Normal);
}

// Does not test whether the handler is set; both callers do that first.
void WebSocket::postDisconnected() {
    _handlers.post(*_queue, &Handlers::disconnected);
    logWhenRun("DisconnectedHandler returned");
}

// Nothing counts as connected until the certificate has passed: the flags, the word to the
// authenticator, the metrics record and the Connected handler all come after that check.
void WebSocket::onWebSocketConnected() {
    if (!peerCertificateNamesHost(_socket->sslConfiguration().peerCertificate(), _socket->requestUrl(),
                                  _activeIgnoreList, lcWebSocket)) {
        // Qt's own check let the certificate through on its Common Name: the
        // link is ended before anything is sent on it, as a failed handshake.
        if (_handlers.isSet(&Handlers::sslError)) {
            _handlers.post(*_queue, &Handlers::sslError,
                           std::vector<SslError::ErrorCode>{SslError::ErrorCode::HostNameMismatch});
        }
        // The error is posted before the abort, so that it comes ahead of Disconnected. As
        // _connectedNow is still false, webSocketDisconnected adds no RemoteHostClosedError of its
        // own. The direct call reports the end even if abort emits no signal; if it did,
        // _endPending is already false and the call does nothing.
        postError(Error{QAbstractSocket::SslHandshakeFailedError});
        _socket->abort();
        webSocketDisconnected();
        return;
    }
    // Only a connection that the proxy let through with the credentials this
    // attempt offered says anything about them.
    if (_offeredCredentials) {
        _authenticator.credentialsAccepted();
    }
    // _connectedOnce stays set for later opens, whereas _connectedNow is cleared by the next one.
    _connectedOnce = true;
    _connectedNow = true;
    addRecord("websocket-connected", true);
    qCDebug(lcWebSocket) << "Connected with the following (raw) headers:";
    const QNetworkRequest used = _socket->request();
    // Only the names are logged, since the value of a header such as Authorization is itself a
    // credential.
    for (const QByteArray& name : used.rawHeaderList()) {
        qCDebug(lcWebSocket).noquote().nospace() << "    Name: " << QString::fromLatin1(name) << " - Value: ***";
    }
    if (!_handlers.isSet(&Handlers::connected)) {
        return;
    }
    // The proxy is read when the task runs, as the authenticator knows it then.
    _handlers.postCall(*_queue, &Handlers::connected,
                       [&authenticator = _authenticator](const ConnectedHandler& handler) {
                           // The task holds a reference to the authenticator, which must therefore
                           // outlive it. Without a proxy the handler is still called, with empty
                           // strings and port 0.
                           if (authenticator.host().isEmpty()) {
                               qCInfo(lcWebSocket) << "Calling ConnectedHandler without proxy information";
                               handler(std::string(), 0, std::string(), std::string());
                               return;
                           }
                           qCInfo(lcWebSocket) << "Calling ConnectedHandler with proxy information";
                           handler(authenticator.host().toStdString(), authenticator.port(),
                                   authenticator.username().toStdString(), authenticator.password().toStdString());
                       });
    logWhenRun("ConnectedHandler returned");
}

void WebSocket::onWebSocketDisconnected() {
    webSocketDisconnected();
}

// Qt emits this ahead of the disconnection, so when webSocketDisconnected runs, the flag tells a
// closing handshake from a dropped link.
void WebSocket::onWebSocketAboutToClose() {
    _closing = true;
}

void WebSocket::postError(Error code) {
    // One failure of one open is one error, however often Qt reports it.
    if (_errorPosted || !_handlers.isSet(&Handlers::error)) {
        return;
    }
    _errorPosted = true;
    _handlers.post(*_queue, &Handlers::error, code);
    logWhenRun("ErrorHandler returned");
}

// Reached from the disconnected signal, from a socket error that left the socket unconnected and
// from a refused certificate. Whichever comes first clears _endPending; the others return at once.
void WebSocket::webSocketDisconnected() {
    if (!_endPending) {
        return;
    }
    _endPending = false;
    // A link that ended without a closing handshake was lost, not closed:
    // the caller hears it as the error it is.
    if (_connectedNow && !_closing) {
        // Posted ahead of Disconnected, so the caller learns the reason first. If a socket error
        // was already posted for this open, postError drops this one.
        postError(Error{QAbstractSocket::RemoteHostClosedError});
    }
    addRecord("websocket-disconnected", false);
    if (_handlers.isSet(&Handlers::disconnected)) {
        postDisconnected();
    }
}

void WebSocket::onWebSocketError(QAbstractSocket::SocketError error) {
    // The peer's close and the proxy's demand for credentials end in the
    // disconnection, reported there.
    if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::ProxyAuthenticationRequiredError) {
        return;
    }
    if (error == QAbstractSocket::ProxyNotFoundError) {
        qCDebug(lcWebSocket) << "ProxyNotFoundError";
        // Refreshing the proxy data does not rescue this attempt, which is still reported as an
        // error below. The next open asks proxyFor again.
        _authenticator.updateHostInformation();
        if (_authenticator.isProxyEnabled()) {
            qCDebug(lcWebSocket) << "Proxy host information is reconfigured.";
        } else {
            qCDebug(lcWebSocket) << "Proxy is disabled.";
        }
    }
    qCCritical(lcWebSocket) << "socket error:" << error;
    // A value outside Qt's range is passed on as -1, which errorToString turns into "Unknown
    // Error".
    postError(LogUtils::isQtSocketError(error) ? static_cast<Error>(error) : Error{-1});
    // An attempt that fails before it connects may bring no disconnected signal, so its end is
    // reported from here. In any other state that signal is still to come.
    if (_socket->state() == QAbstractSocket::UnconnectedState) {
        webSocketDisconnected();
    }
}

void WebSocket::onWebSocketSslErrors(const QList<QSslError>& errors) {
    const QList<QSslError> ignored = sslErrorsToIgnore(errors, _activeIgnoreList, lcWebSocket);
    if (!ignored.isEmpty()) {
        // Must happen before this slot returns, because Qt decides on the handshake right after
        // the signal.
        _socket->ignoreSslErrors(ignored);
        return;
    }
    // With nothing to ignore the handshake is left to fail, and the socket error that follows
    // reaches the Error handler by way of onWebSocketError.
    if (_handlers.isSet(&Handlers::sslError)) {
        _handlers.post(*_queue, &Handlers::sslError, SslError::toErrorCodes(errors));
    }
}

void WebSocket::onWebSocketPong(quint64 elapsedMs, const QByteArray& payload) {
    if (_handlers.isSet(&Handlers::pong)) {
        _handlers.post(*_queue, &Handlers::pong, std::uint64_t{elapsedMs}, bytesOf(payload));
    }
}

void WebSocket::onWebSocketTextMessageReceived(const QString& message) {
    if (_handlers.isSet(&Handlers::textMessageReceived)) {
        _handlers.post(*_queue, &Handlers::textMessageReceived, message.toUtf8().toStdString());
    }
}

void WebSocket::onWebSocketBinaryMessageReceived(const QByteArray& message) {
    if (_handlers.isSet(&Handlers::binaryMessageReceived)) {
        _handlers.post(*_queue, &Handlers::binaryMessageReceived, bytesOf(message));
    }
}

void WebSocket::onWebSocketProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator) {
    // Offered means the authenticator was given credentials, and the flag lets
    // onWebSocketConnected confirm them once the proxy has let the connection through.
    // AlreadyRequested leaves without calling the handler again. With NeedsUser the QAuthenticator
    // stays unfilled, so this attempt fails, and what the caller then passes to
    // setProxyCredentials can serve a later open.
    switch (_authenticator.answerChallenge(proxy, *authenticator, lcWebSocket)) {
        case ProxyAuthenticator::Challenge::AlreadyRequested: return;
        case ProxyAuthenticator::Challenge::Offered: _offeredCredentials = true; return;
        case ProxyAuthenticator::Challenge::NeedsUser: break;
    }
    _authenticator.requestingCredentials();
    if (_handlers.isSet(&Handlers::proxyAuthenticationRequired)) {
        _handlers.post(*_queue, &Handlers::proxyAuthenticationRequired, proxy.hostName().toStdString(),
                       std::uint16_t{proxy.port()});
    }
}

void WebSocket::addRecord(const char* tag, bool connected) {
    // The collector is not owned here. The lock keeps it alive for the length of this call; once
    // it is gone, records are dropped.
    const auto collector = _metricsCollector.lock();
    if (!collector) {
        return;
    }
    std::map<std::string, common::metrics::Value> values{
        {"object", LogUtils::pointerToHex(this)},
        {"proxy", std::int32_t{_authenticator.host().isEmpty() ? 0 : 1}},
    };
    if (connected) {
        values.emplace("url", _socket->request().url().toString().toStdString());
    } else {
        // The socket's error is read at this moment, so the record has to be written before a new
        // open can change it.
        values.emplace("error", LogUtils::toString(_socket->error()));
        values.emplace("errorstring", _socket->errorString().toStdString());
    }
    collector->addRecord(common::metrics::Record(tag, std::move(values)));
}
