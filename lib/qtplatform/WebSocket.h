#pragma once

#include "qtplatform/IWebSocket.h"
#include "qtplatform/ResultHandlers.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>

#include <memory>

class ProxyAuthenticator;
class QAuthenticator;
class QNetworkProxy;
class QThread;
class QWebSocket;

namespace common {
class ITaskQueue;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

// The adapter's web socket (see IWebSocket) over Qt's, protocol version 13,
// empty origin. It lives on the Qt thread; the request, the ignore list and
// the handlers are set on the caller's thread, and open hands the Qt thread a
// copy of the request and the list as they are then. Writes the metrics
// records "websocket-connected" and "websocket-disconnected".
class WebSocket : public QObject, public IWebSocket {
    Q_OBJECT

public:
    WebSocket(QThread* thread, ProxyAuthenticator& authenticator, std::unique_ptr<common::ITaskQueue> queue,
              std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector);
    // On the Qt thread; nothing is delivered afterwards.
    ~WebSocket() override;

    void open(const std::string& url) override;
    void close() override;
    void setRawHeader(const std::string& name, const std::string& value) override;
    void setProxyCredentials(const std::wstring& user, const std::wstring& password) override;
    void sendBinaryMessage(const std::vector<std::uint8_t>& message) override;
    void sendTextMessage(const std::string& message) override;
    void ping(const std::vector<std::uint8_t>& payload) override;
    void ignoreSslErrors(const std::vector<SslError::ErrorCode>& codes) override;
    void resetEventHandlers() override;
    void setBinaryMessageReceivedHandler(BinaryMessageReceivedHandler handler) override;
    void setBinaryMessageSentHandler(MessageSentHandler handler) override;
    void setTextMessageReceivedHandler(TextMessageReceivedHandler handler) override;
    void setTextMessageSentHandler(MessageSentHandler handler) override;
    void setConnectedHandler(ConnectedHandler handler) override;
    void setDisconnectedHandler(DisconnectedHandler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void setSslErrorHandler(SslErrorHandler handler) override;
    void setPongHandler(PongHandler handler) override;
    void setProxyAuthenticationRequiredHandler(ProxyAuthenticationRequiredHandler handler) override;

    // The URL open uses for the text it is given: https:// at the start, in
    // any case, becomes wss://; nothing else changes.
    static QString webSocketUrl(const QString& url);

private slots:
    void internalSendBinaryMessage(const QByteArray& message);
    void internalSendTextMessage(const QString& message);
    void internalPing(const QByteArray& payload);

private:
    struct Handlers {
        BinaryMessageReceivedHandler binaryMessageReceived;
        MessageSentHandler binaryMessageSent;
        TextMessageReceivedHandler textMessageReceived;
        MessageSentHandler textMessageSent;
        ConnectedHandler connected;
        DisconnectedHandler disconnected;
        ErrorHandler error;
        SslErrorHandler sslError;
        PongHandler pong;
        ProxyAuthenticationRequiredHandler proxyAuthenticationRequired;
    };

    // Qt thread.
    void internalOpen(const QNetworkRequest& request, const QList<QSslError::SslError>& ignoreList);
    void internalClose();
    void connectWebSocketSignals();
    void onWebSocketConnected();
    void onWebSocketDisconnected();
    void onWebSocketAboutToClose();
    // The Error handler, at most once per open.
    void postError(Error code);
    void onWebSocketError(QAbstractSocket::SocketError error);
    void onWebSocketSslErrors(const QList<QSslError>& errors);
    void onWebSocketPong(quint64 elapsedMs, const QByteArray& payload);
    void onWebSocketTextMessageReceived(const QString& message);
    void onWebSocketBinaryMessageReceived(const QByteArray& message);
    void onWebSocketProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    // The end of a connection: its record and the Disconnected handler, once
    // per open however the socket reports the loss.
    void webSocketDisconnected();
    void addRecord(const char* tag, bool connected);
    void postSent(MessageSentHandler Handlers::*handler, bool whole);
    void postDisconnected();
    // A debug line logged by a task, after the handler task before it.
    void logWhenRun(const char* text);

    std::unique_ptr<QWebSocket> _socket;
    ProxyAuthenticator& _authenticator;
    std::unique_ptr<common::ITaskQueue> _queue;
    std::weak_ptr<common::metrics::IMetricsCollector> _metricsCollector;
    ResultHandlers<Handlers> _handlers;

    // The caller's thread.
    QNetworkRequest _request;
    QList<QSslError::SslError> _ignoreList;

    // Qt thread.
    QList<QSslError::SslError> _activeIgnoreList;
    bool _connectedOnce = false;
    // An open whose end has not been reported yet.
    bool _endPending = false;
    // This attempt offered the cached proxy credentials.
    bool _offeredCredentials = false;
    // This open: it reached the connected state; a closing handshake began
    // (ours or the peer's close frame); the Error handler was told.
    bool _connectedNow = false;
    bool _closing = false;
    bool _errorPosted = false;
};
