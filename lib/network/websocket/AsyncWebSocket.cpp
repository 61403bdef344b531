/*
 * Opens a web socket over a TCP socket of its own and sends masked frames on it. Connect makes the
 * connection, through a proxy where one applies, and Negotiate then sends the HTTP upgrade on that
 * same socket. Only a 101 answer with the right accept value sets _open and prepares the buffer
 * from which frames are cut. Both steps are asynchronous and capture a shared_ptr to the object,
 * so it outlives them, and the caller's callback is moved along from step to step. Send draws a
 * new masking key for each frame from a pool that NextMaskingKey refills.
 */
#include "network/websocket/AsyncWebSocket.h"

#include "common/cryptography/RandomSequence.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/http/AsyncHTTPRequest.h"
#include "network/http/connection/AsyncHTTPConnection.h"
#include "network/socket/AsyncTCPSocket.h"
#include "network/websocket/WebSocketFrame.h"
#include "network/websocket/WebSocketHandshake.h"

#include <algorithm>
#include <cstring>

namespace network {

IWebSocket::~IWebSocket() = default;

namespace {

// Lets callers pass an empty callback; response stays null where no HTTP answer exists, as after a
// failed connect.
void report(const IWebSocket::ConnectCallback& callback, HTTPStatusCode status,
            std::unique_ptr<IHTTPResponse> response = nullptr) {
    if (callback) {
        callback(status, std::move(response));
    }
}

}  // namespace

AsyncWebSocket::AsyncWebSocket(std::shared_ptr<AsyncService> service, std::shared_ptr<AsyncSSLContext> context,
                               std::shared_ptr<INetworkConnectivity> connectivity)
    : _socket(std::make_shared<AsyncTCPSocket>(std::move(service), std::move(context), std::move(connectivity))),
      _logger(common::ILogger::create("AsyncWebSocket")) {
    // An open web socket may stay quiet for as long as its peer likes; the
    // TCP keep-alive, with the pings of its user, finds a peer that is gone.
    _socket->SetKeepAlive(true);
}

AsyncWebSocket::~AsyncWebSocket() = default;

void AsyncWebSocket::Connect(std::string url, ConnectCallback&& callback) {
    Connect(std::move(url), Headers(), std::move(callback));
}

void AsyncWebSocket::Connect(std::string url, Headers&& headers, ConnectCallback&& callback) {
    // A text that does not parse is connected to with what was recognised.
    URL target;
    ParseURL(url, target);
    target.Normalize();
    target.SetDefaultPort();
    const bool secure = target.scheme == "https" || target.scheme == "wss";
    const URL proxy = _socket->GetNetworkConnectivity()->GetProxyForURL(target.ToURLString());

    auto self = shared_from_this();
    _socket->AsyncConnect(
        target.host, static_cast<std::uint16_t>(target.port), secure, proxy.host, static_cast<std::uint16_t>(proxy.port),
        [self, target, proxy, headers = std::move(headers), callback = std::move(callback)](
            ITCPSocket::ErrorCode code) mutable {
            if (code == ITCPSocket::Success) {
                self->Negotiate(target, std::move(headers), std::move(callback));
            } else if (code == ITCPSocket::ProxyAuthenticationRequired) {
                const std::string line =
                    "Authentication required when connecting to web socket proxy <" + proxy.ToURLString() + ">";
                // The line goes through "%s" because a URL may contain "%", which would be read as
                // a format directive if the line were the format itself.
                self->_logger->debug("%s", line.c_str());
                report(callback, HTTPStatusCode::ProxyAuthenticationRequired);
            } else {
                self->_logger->error("Connection failed while negotiating web socket connection");
                report(callback, HTTPStatusCode::ConnectFailed);
            }
        });
}

void AsyncWebSocket::Negotiate(const URL& url, Headers&& headers, ConnectCallback&& callback) {
    const std::string key = websockethandshake::MakeKey();
    // An empty key means that no upgrade can be sent; the caller gets NotIssued although the TCP
    // connection already stands.
    if (key.empty()) {
        _logger->error("No random bytes for the web socket key; the upgrade request is not sent");
        report(callback, HTTPStatusCode::NotIssued);
        return;
    }
    // On the connection just made, already through the proxy and in TLS.
    auto http = std::make_shared<AsyncHTTPConnection>(_socket, false);
    auto request = std::make_shared<AsyncHTTPRequest>();
    request->SetMethod("GET");
    request->AddHeader("Cache-Control", "no-cache");
    request->AddHeader("Pragma", "no-cache");
    request->AddHeader("Upgrade", "websocket");
    request->AddHeader("Connection", "upgrade");
    request->AddHeader("Sec-WebSocket-Key", key);
    request->AddHeader("Sec-WebSocket-Version", "13");
    for (const auto& header : headers) {
        request->AddHeader(header.first, header.second);
    }

    auto self = shared_from_this();
    http->SubmitRequest(
        url.ToURLString(), std::move(request),
        [self, accept = websockethandshake::AcceptFor(key), callback = std::move(callback)](
            HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response) mutable {
            if (status != 101) {
                const std::string line = "Unexpected HTTP status code " + std::to_string(static_cast<int>(status)) +
                                         " while negotiating web socket connection";
                self->_logger->error("%s", line.c_str());
                // The response is handed on with its status, so the caller can read why the server
                // refused the upgrade.
                report(callback, status, std::move(response));
                return;
            }
            // A null response reads as a missing header and returns below, so the code after these
            // checks may dereference response.
            const std::string answered = response ? response->GetHeader("Sec-WebSocket-Accept") : std::string();
            if (answered.empty()) {
                self->_logger->error("Missing header 'Sec-WebSocket-Accept' while negotiating web socket connection");
                // The server did answer 101; the 400 is this client's own verdict on an unusable
                // handshake.
                report(callback, 400, std::move(response));
                return;
            }
            // The value depends on this request's key, so a mismatch shows an answer that was not
            // made for it, such as a replayed one.
            if (answered != accept) {
                self->_logger->error("Invalid value for header 'Sec-WebSocket-Accept' while negotiating web socket "
                                     "connection");
                report(callback, 400, std::move(response));
                return;
            }
            self->_open = true;
            // From here on a read waits for the next frame however long it
            // takes; only the opening (connect, handshake, upgrade) is bounded
            // by the socket's time-out.
            self->_socket->SetIdleTransfers(AsyncTCPSocket::IdleTransfers::Wait);
            // The bytes behind the answer's header block are the server's
            // first frames.
            IHTTPResponse::Body first = response->FetchBody();
            // At least a full chunk is allocated so that later reads have room: 100 early bytes
            // give a buffer of 65536 with [0, 100) filled, while 70000 early bytes give one of
            // exactly 70000.
            self->_received = std::make_shared<Payload>(std::max<std::size_t>(kReadChunk, first.size()));
            // memcpy must not be given a null pointer even for zero bytes, and an empty body may
            // have one.
            if (!first.empty()) {
                std::memcpy(self->_received->data(), first.data(), first.size());
            }
            self->_receivedStart = 0;
            self->_receivedEnd = first.size();
            // Reporting comes last because the callback may start receiving at once and needs the
            // buffer and its bounds in place.
            report(callback, 101, std::move(response));
        });
}

void AsyncWebSocket::Send(Payload&& payload, SendCallback&& callback) {
    Send(WebSocketOperationCode::Binary, std::move(payload), std::move(callback));
}

void AsyncWebSocket::Send(WebSocketOperationCode opcode, Payload&& payload, SendCallback&& callback) {
    // A key a peer could predict would let a page steer what the frame
    // looks like to a proxy in between (RFC 6455 section 10.3).
    unsigned char key[4];
    // The key is drawn before any state changes, so a Close frame that gets no key leaves _open as
    // it was. The callback then runs inside this call, before Send returns.
    if (!NextMaskingKey(key)) {
        _logger->error("No random bytes for a web socket masking key; the frame is not sent");
        if (callback) {
            callback(ITCPSocket::WriteFailed);
        }
        return;
    }
    // Cleared when the close frame is handed over, not when its write completes.
    if (opcode == WebSocketOperationCode::Close) {
        _open = false;
    }
    auto written = [callback = std::move(callback)](ITCPSocket::ErrorCode code, unsigned long) {
        if (callback) {
            callback(code);
        }
    };
    // A payload of 16383 bytes is copied into one frame buffer; from 16384 on the copy is avoided
    // by sending two buffers.
    if (payload.size() < kJoinedSendFrom) {
        CBYTESubBuffer::Storage frame = websocketframe::BuildClientFrame(opcode, payload.data(), payload.size(), key);
        // The frame holds its own masked copy, so the original is let go before the write starts
        // instead of staying until this call returns.
        payload = Payload();
        _socket->AsyncSend(CBYTESubBuffer(std::move(frame)), std::move(written));
        return;
    }
    // The caller's buffer is consumed: masked where it lies and written
    // behind the header, without a copy of its own.
    websocketframe::MaskInPlace(payload.data(), payload.size(), key);
    // The header must carry the same key the payload was masked with, and the size has to be read
    // before payload is moved away in the next statement.
    CBYTESubBuffer::Storage header = websocketframe::BuildClientHeader(opcode, payload.size(), key);
    _socket->AsyncSendJoined(CBYTESubBuffer(std::move(header)), CBYTESubBuffer(std::move(payload)), std::move(written));
}

bool AsyncWebSocket::NextMaskingKey(unsigned char (&key)[4]) {
    // The counter starts at the pool's size, so the first call fills it. 256 bytes serve 64 keys
    // of 4 bytes, and the 65th call draws again; the equality test holds because 256 is a multiple
    // of 4.
    if (_maskingKeysUsed == sizeof(_maskingKeys)) {
        if (!cryptography::SecureRandomSequence(_maskingKeys, sizeof(_maskingKeys))) {
            // The counter still marks the pool as used up, so the next call tries the source again
            // and no earlier key is handed out twice.
            return false;
        }
        _maskingKeysUsed = 0;
    }
    std::memcpy(key, _maskingKeys + _maskingKeysUsed, sizeof(key));
    _maskingKeysUsed += sizeof(key);
    return true;
}

void AsyncWebSocket::Close(CloseCallback&& callback) {
    // The close frame carries no status code or reason. The callback runs whether or not the frame
    // could be written, and the error code is not passed on. The socket itself is not closed by
    // this call.
    Send(WebSocketOperationCode::Close, Payload(), [callback = std::move(callback)](ITCPSocket::ErrorCode) {
        if (callback) {
            callback();
        }
    });
}

}  // namespace network
