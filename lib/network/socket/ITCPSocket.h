#pragma once

#include "network/conversion/CBYTESubBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace network {

// A client connection of the asynchronous transport, TCP with optional TLS.
// Every callback runs on the thread that runs the socket's event loop, at
// most once, and may run before the call that was given it returns.
class ITCPSocket {
public:
    // Stored and compared as numbers by callers: never renumber.
    enum ErrorCode {
        Success = 0,
        ResolveFailed = 1,
        ConnectFailed = 2,
        HandshakeFailed = 3,
        ProxyAuthenticationRequired = 4,
        ProxyFailed = 5,
        WriteFailed = 6,
        ReadFailed = 7,
        ConnectionClosed = 9,
        NetworkUnreachable = 10,
    };

    using Callback = std::function<void(ErrorCode)>;
    // With the number of bytes written.
    using SendCallback = std::function<void(ErrorCode, unsigned long)>;
    // The bytes read on success, an empty buffer otherwise.
    using ReceiveCallback = std::function<void(ErrorCode, CBYTESubBuffer&&)>;

    // How long a connect, handshake, close or transfer may go without
    // progress; applies from the next connection on. 0: no limit.
    virtual void SetTimeout(std::chrono::milliseconds timeout) = 0;
    virtual void SetKeepAlive(bool keepAlive) = 0;
    virtual void AsyncConnect(const std::string& host, std::uint16_t port, bool secure, Callback&& callback) = 0;
    // Through the proxy unless proxyHost is empty.
    virtual void AsyncConnect(const std::string& host, std::uint16_t port, bool secure, const std::string& proxyHost,
                              std::uint16_t proxyPort, Callback&& callback) = 0;
    // Always reports Success; an empty callback is allowed.
    virtual void AsyncClose(Callback&& callback) = 0;
    // One write at a time; sends that arrive meanwhile wait, those with
    // priority before those without, each kind in arrival order.
    // AsyncSend is a send with priority.
    virtual void AsyncSend(CBYTESubBuffer&& buffer, SendCallback&& callback) = 0;
    virtual void AsyncPrioritySend(CBYTESubBuffer&& buffer, bool priority, SendCallback&& callback) = 0;
    // Exactly size bytes; one receive at a time.
    virtual void AsyncReceive(unsigned long size, ReceiveCallback&& callback) = 0;

    virtual ~ITCPSocket() = default;
};

}  // namespace network
