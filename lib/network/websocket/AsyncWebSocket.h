#pragma once

#include "common/logging/ILogger.h"
#include "network/conversion/CBYTESubBuffer.h"
#include "network/url/URL.h"
#include "network/websocket/IWebSocket.h"
#include "network/websocket/WebSocketOperationCode.h"

#include <cstdint>
#include <memory>
#include <string>

namespace network {

class AsyncService;
class AsyncSSLContext;
class AsyncTCPSocket;
class INetworkConnectivity;

// The web-socket client over a socket of its own: connects (directly or
// through the connectivity's proxy, with TLS for "wss" and "https"),
// upgrades through the HTTP client, sends every message as one masked frame
// and reads the server's frames one at a time, answering pings and the
// server's close itself. Always held by a std::shared_ptr: every pending
// step holds the object.
//
// A frame the protocol forbids from a server (masked, a control frame over
// 125 bytes, a reserved opcode, a length with its top bit set) fails the
// connection with close code 1002, and one declaring more than
// kMaxFramePayload bytes with 1009, as soon as its header shows it and
// before any room is made for its payload: the client sends that close
// frame, closes the socket and reports ReadFailed.
// Fragments are delivered one by one as they come. Nothing times out on an
// open connection: a receive waits for the next frame as long as it takes.
class AsyncWebSocket : public IWebSocket, public std::enable_shared_from_this<AsyncWebSocket> {
public:
    // The largest payload of one received frame (each fragment of a message
    // arrives on its own, so this bounds what one receive holds).
    static constexpr std::uint64_t kMaxFramePayload = std::uint64_t(16) << 20;

    // The connectivity must not be empty.
    AsyncWebSocket(std::shared_ptr<AsyncService> service, std::shared_ptr<AsyncSSLContext> context,
                   std::shared_ptr<INetworkConnectivity> connectivity);
    // Sends no close frame; only lets go of the socket.
    ~AsyncWebSocket() override;
    AsyncWebSocket(const AsyncWebSocket&) = delete;
    AsyncWebSocket& operator=(const AsyncWebSocket&) = delete;

    void Connect(std::string url, ConnectCallback&& callback) override;
    void Connect(std::string url, Headers&& headers, ConnectCallback&& callback) override;
    void Send(Payload&& payload, SendCallback&& callback) override;
    // Any opcode, in any state: the socket reports the result.
    void Send(WebSocketOperationCode opcode, Payload&& payload, SendCallback&& callback);
    void Receive(ReceiveCallback&& callback) override;
    void Close(CloseCallback&& callback) override;

    // The socket, for tests that set its time-out.
    const std::shared_ptr<AsyncTCPSocket>& Socket() const { return _socket; }

private:
    void Negotiate(const URL& url, Headers&& headers, ConnectCallback&& callback);

    // The receive chain: frames are cut from what the socket delivered, read
    // in chunks of up to kReadChunk bytes, so one read usually brings several
    // small frames and a small frame's header and payload come together. A
    // frame too large for the chunk has its payload read into its own buffer.
    void NextFrame(ReceiveCallback&& callback);
    void ReadMore(ReceiveCallback&& callback);
    void ReceiveLargePayload(std::uint8_t opcode, std::uint64_t length, unsigned long header,
                             ReceiveCallback&& callback);
    void Dispatch(std::uint8_t opcode, Payload&& payload, ReceiveCallback&& callback);
    // Sends the close frame with the code, closes the socket and reports
    // ReadFailed.
    void FailConnection(std::uint16_t closeCode, const std::string& reason, ReceiveCallback&& callback);
    // Closes the socket and reports ConnectionClosed.
    void CloseSocketAfterClose(ReceiveCallback&& callback);
    // Drops what was read and not yet framed.
    void DiscardReceived();
    // A fresh masking key; false when the random source fails.
    bool NextMaskingKey(unsigned char (&key)[4]);

    static constexpr unsigned long kReadChunk = 64 * 1024;
    // From this payload size on a frame is sent as its header and the
    // caller's own buffer rather than copied into one buffer.
    static constexpr std::size_t kJoinedSendFrom = 16 * 1024;
    // Masking keys drawn from the random source at a time.
    static constexpr unsigned kPooledKeys = 64;

    std::shared_ptr<AsyncTCPSocket> _socket;
    bool _open = false;
    std::unique_ptr<common::ILogger> _logger;
    // Bytes read and not yet framed: [_receivedStart, _receivedEnd) of the
    // chunk; the server's first frames came with its upgrade answer. Shared
    // with the read in flight, which writes into it.
    std::shared_ptr<Payload> _received;
    unsigned long _receivedStart = 0;
    unsigned long _receivedEnd = 0;
    // Drawn from the cryptographic generator in batches: a draw per frame
    // costs more than writing a small frame does.
    unsigned char _maskingKeys[4 * kPooledKeys] = {};
    unsigned _maskingKeysUsed = sizeof(_maskingKeys);
};

}  // namespace network
