#pragma once

#include "qtplatform/SslErrorCode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The adapter's client web socket. Operations return at once; the work
// happens on the adapter's Qt thread, and every event reaches its handler as
// a task on the socket's own queue "QtCorePlatform::WebSocket". Set the
// handlers, raw headers and ignore list before open. Texts are UTF-8.
class IWebSocket {
public:
    // The socket errors of Qt's network module, -1 for any other.
    using Error = std::int32_t;

    using BinaryMessageReceivedHandler = std::function<void(const std::vector<std::uint8_t>& message)>;
    using MessageSentHandler = std::function<void(bool whole)>;
    using TextMessageReceivedHandler = std::function<void(const std::string& message)>;
    // The proxy the connection went through; empty texts and port 0 without
    // one.
    using ConnectedHandler = std::function<void(const std::string& proxyHost, std::uint16_t proxyPort,
                                                const std::string& proxyUser, const std::string& proxyPassword)>;
    using DisconnectedHandler = std::function<void()>;
    using ErrorHandler = std::function<void(Error error)>;
    using SslErrorHandler = std::function<void(const std::vector<SslError::ErrorCode>& errors)>;
    using PongHandler = std::function<void(std::uint64_t elapsedMs, const std::vector<std::uint8_t>& payload)>;
    // The proxy wants credentials and none can be offered: ask the user, and
    // hand the answer to setProxyCredentials for the next open.
    using ProxyAuthenticationRequiredHandler = std::function<void(const std::string& proxyHost, std::uint16_t port)>;

    // Qt's name of the error ("ConnectionRefusedError"); "Unknown Error" for
    // -1 and anything outside 0 to 22.
    static std::string errorToString(Error error);

    virtual ~IWebSocket() = default;

    // An https URL is opened as wss. Refused (with a warning) unless the
    // socket is unconnected.
    virtual void open(const std::string& url) = 0;
    // Closes with code 1000; before any connection, only tells the
    // Disconnected handler.
    virtual void close() = 0;
    // Sent in the upgrade request of every later open.
    virtual void setRawHeader(const std::string& name, const std::string& value) = 0;
    // Kept for the proxy's next demand, in memory and in the credential
    // storage; nothing is retried.
    virtual void setProxyCredentials(const std::wstring& user, const std::wstring& password) = 0;
    virtual void sendBinaryMessage(const std::vector<std::uint8_t>& message) = 0;
    virtual void sendTextMessage(const std::string& message) = 0;
    virtual void ping(const std::vector<std::uint8_t>& payload) = 0;
    // The SSL errors a connection may have and still go on.
    virtual void ignoreSslErrors(const std::vector<SslError::ErrorCode>& codes) = 0;
    // No handler is called once this returns.
    virtual void resetEventHandlers() = 0;
    virtual void setBinaryMessageReceivedHandler(BinaryMessageReceivedHandler handler) = 0;
    virtual void setBinaryMessageSentHandler(MessageSentHandler handler) = 0;
    virtual void setTextMessageReceivedHandler(TextMessageReceivedHandler handler) = 0;
    virtual void setTextMessageSentHandler(MessageSentHandler handler) = 0;
    virtual void setConnectedHandler(ConnectedHandler handler) = 0;
    virtual void setDisconnectedHandler(DisconnectedHandler handler) = 0;
    virtual void setErrorHandler(ErrorHandler handler) = 0;
    // Told the codes of a connection's SSL errors when none is on the ignore
    // list; the connection then fails.
    virtual void setSslErrorHandler(SslErrorHandler handler) = 0;
    virtual void setPongHandler(PongHandler handler) = 0;
    virtual void setProxyAuthenticationRequiredHandler(ProxyAuthenticationRequiredHandler handler) = 0;
};
