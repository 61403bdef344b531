/*
 * Turns the controller's calls into web socket calls and the web socket's events into delegate
 * callbacks. One set of handlers, installed at construction, serves every attempt. A flag raised
 * by connect() and cleared when the end is reported decides whether disconnect() closes the web
 * socket or queues the callback itself. Completions wait in a first-in, first-out queue, matched
 * to outcomes by order alone. The disconnect reason is read when the callback is made, so it must
 * be set before the disconnect.
 */
#include "backendconnection/WebSocketConnection.h"

#include "common/scheduler/ITaskScheduler.h"
#include "qtplatform/IQtNetworkPlugin.h"

#include <utility>

namespace common {

WebSocketConnection::WebSocketConnection(const std::shared_ptr<extension::EventLoopEnvironment>& environment,
                                         ITaskScheduler& scheduler, const IQtNetworkPlugin& platform,
                                         std::unique_ptr<ILogger>&& logger)
    : _webSocket(platform.createWebSocket()),
      _environment(environment),
      _taskQueue(scheduler.getTaskQueue("WebSocketConnection")),
      _logger(std::move(logger)) {
    setupHandlers();
}

WebSocketConnection::~WebSocketConnection() {
    // A task pushed by disconnect() captures this, so the queue is finished first, while the
    // members it uses still exist.
    _taskQueue->finish([](bool&, ITaskQueue::TaskId) {}, false);
    // Its deleter clears the handlers: none of them runs after this.
    _webSocket.reset();
}

// The codes are Qt's socket error numbers: 13 gives true and is logged, while 2, not listed, falls
// to the default and gives false.
bool WebSocketConnection::isFatal(IWebSocket::Error error) {
    switch (error) {
        case -1:  // Unknown Error
        case 3:   // SocketAccessError
        case 4:   // SocketResourceError
        case 5:   // SocketTimeoutError
        case 6:   // DatagramTooLargeError
        case 8:   // AddressInUseError
        case 9:   // SocketAddressNotAvailableError
        case 10:  // UnsupportedSocketOperationError
        case 13:  // SslHandshakeFailedError
        case 18:  // ProxyProtocolError
        case 19:  // OperationError
        case 20:  // SslInternalError
        case 21:  // SslInvalidUserDataError
        case 22:  // TemporaryError
            return true;
        default:
            return false;
    }
}

void WebSocketConnection::setupHandlers() {
    // The delegate is looked up at each event, so one set after construction is still served;
    // without one the event is dropped.
    _webSocket->setConnectedHandler([this](const std::string& proxyHost, std::uint16_t proxyPort,
                                           const std::string& proxyUser, const std::string& proxyPassword) {
        if (IConnectionDelegate* delegate = getDelegate()) {
            delegate->onConnectionConnected(proxyHost, proxyPort, proxyUser, proxyPassword);
        }
    });
    _webSocket->setDisconnectedHandler([this] { onDisconnected(); });
    _webSocket->setBinaryMessageReceivedHandler([this](const std::vector<std::uint8_t>& message) {
        if (IConnectionDelegate* delegate = getDelegate()) {
            delegate->onConnectionMessageReceived(message);
        }
    });
    _webSocket->setTextMessageReceivedHandler([this](const std::string& message) {
        if (IConnectionDelegate* delegate = getDelegate()) {
            // The bytes are copied without conversion: "ok" arrives as 0x6F 0x6B.
            delegate->onConnectionMessageReceived(std::vector<std::uint8_t>(message.begin(), message.end()));
        }
    });
    _webSocket->setProxyAuthenticationRequiredHandler([this](const std::string& host, std::uint16_t port) {
        if (IConnectionDelegate* delegate = getDelegate()) {
            delegate->onConnectionRequestProxyCredentials(host + ":" + std::to_string(port));
        }
    });
    _webSocket->setErrorHandler([this](IWebSocket::Error error) { onError(error); });
    _webSocket->setBinaryMessageSentHandler([this](bool whole) { onMessageSent(whole); });
}

void WebSocketConnection::onDisconnected() {
    // Cleared before the callback, so that a connect() made from inside it leaves the flag raised.
    _attemptUnderWay = false;
    if (IConnectionDelegate* delegate = getDelegate()) {
        delegate->onConnectionDisconnected(_disconnectReason);
    }
}

void WebSocketConnection::onMessageSent(bool whole) {
    // An outcome with no completion waiting is ignored; front() on an empty deque would be
    // undefined.
    if (_sendCallbacks.empty()) {
        return;
    }
    // Taken out before it is called, so a completion that sends again finds the queue already
    // advanced.
    std::function<void(bool)> callback = std::move(_sendCallbacks.front());
    _sendCallbacks.pop_front();
    // Calling an empty function would throw; its entry has still been used up, which keeps later
    // completions matched.
    if (callback) {
        callback(whole);
    }
}

void WebSocketConnection::onError(IWebSocket::Error error) {
    if (!hasDelegate() || !isFatal(error)) {
        return;
    }
    _logger->error("Fatal connection error occured: %s", IWebSocket::errorToString(error).c_str());
}

IConnection::Headers WebSocketConnection::getConnectionHeaders() {
    return {};
}

void WebSocketConnection::addToConnectionHeader(const std::string& name, const std::string& value) {
    _webSocket->setRawHeader(name, value);
}

void WebSocketConnection::clearConnectionHeader() {}

void WebSocketConnection::connect(const std::string& url) {
    // Raised before open(), so an end reported during that call is not overwritten.
    _attemptUnderWay = true;
    _webSocket->open(url);
}

void WebSocketConnection::disconnect() {
    if (_attemptUnderWay) {
        _webSocket->close();
        return;
    }
    // Nothing is open (an attempt that ended waiting for proxy credentials,
    // or none made): a web socket that was connected once reports nothing
    // when closed again, yet the caller waits for the disconnect.
    _taskQueue->push([this](bool&, ITaskQueue::TaskId) { onDisconnected(); }, 0, ITaskQueue::TaskPriority::Normal);
}

void WebSocketConnection::send(const std::vector<std::uint8_t>& message, std::function<void(bool)> callback) {
    // Queued before sending, so an outcome reported during the call finds its entry. Empty
    // callbacks are queued too, since each message needs one place.
    _sendCallbacks.push_back(std::move(callback));
    _webSocket->sendBinaryMessage(message);
}

void WebSocketConnection::setProxyUserPass(const std::wstring& user, const std::wstring& password) {
    _webSocket->setProxyCredentials(user, password);
}

void WebSocketConnection::setDisconnectReason(IConnectionDelegate::DisconnectReason reason) {
    // Kept until the next call, so an unexpected disconnect carries it too.
    _disconnectReason = reason;
}

}  // namespace common
