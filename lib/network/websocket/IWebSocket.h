#pragma once

#include "common/core/NonInitializingBuffer.h"
#include "network/http/HTTPStatusCode.h"
#include "network/http/IHTTPResponse.h"
#include "network/socket/ITCPSocket.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace network {

// A web-socket client of the asynchronous transport (RFC 6455). Every
// callback runs on the thread of the socket's event loop, at most once; an
// empty one is skipped. One Receive at a time; sends may go at any time.
class IWebSocket {
public:
    using Payload = core::NonInitializingBuffer<unsigned char>;
    // Extra headers of the upgrade request, sent in name order.
    using Headers = std::map<std::string, std::string>;
    // 101 and the answer once the connection is open; otherwise the status
    // that ended the attempt (407 for a proxy that wants credentials, a code
    // below 100 of the HTTP client, 400 for a wrong accept value).
    using ConnectCallback = std::function<void(HTTPStatusCode, std::unique_ptr<IHTTPResponse>)>;
    using SendCallback = std::function<void(ITCPSocket::ErrorCode)>;
    // A data frame's payload with Success; otherwise an empty payload.
    using ReceiveCallback = std::function<void(ITCPSocket::ErrorCode, Payload&&)>;
    using CloseCallback = std::function<void()>;

    virtual void Connect(std::string url, ConnectCallback&& callback) = 0;
    virtual void Connect(std::string url, Headers&& headers, ConnectCallback&& callback) = 0;
    // One binary frame.
    virtual void Send(Payload&& payload, SendCallback&& callback) = 0;
    virtual void Receive(ReceiveCallback&& callback) = 0;
    // Sends a close frame; the callback runs once it is written.
    virtual void Close(CloseCallback&& callback) = 0;

    virtual ~IWebSocket();
};

}  // namespace network
