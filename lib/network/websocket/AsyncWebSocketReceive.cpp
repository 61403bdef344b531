#include "network/async/AsyncService.h"
#include "network/socket/AsyncTCPSocket.h"
#include "network/websocket/AsyncWebSocket.h"
#include "network/websocket/WebSocketFrame.h"

#include <boost/asio/post.hpp>

#include <cstring>

namespace network {

namespace {

using Code = ITCPSocket::ErrorCode;

void deliver(const IWebSocket::ReceiveCallback& callback, Code code,
             IWebSocket::Payload&& payload = IWebSocket::Payload()) {
    if (callback) {
        callback(code, std::move(payload));
    }
}

}  // namespace

void AsyncWebSocket::Receive(ReceiveCallback&& callback) {
    if (_receivedEnd == _receivedStart) {
        NextFrame(std::move(callback));
        return;
    }
    // Never inline: a server can send hundreds of small frames at once, and
    // a receive chain that completes inside its own call (the caller's next
    // Receive, a pong's) would nest one level per frame.
    auto service = _socket->GetService();
    if (!service || !service->HasExecutor()) {
        deliver(callback, ITCPSocket::ReadFailed);
        return;
    }
    boost::asio::post(service->GetImplementation(),
                      [self = shared_from_this(), callback = std::move(callback)]() mutable {
                          self->NextFrame(std::move(callback));
                      });
}

void AsyncWebSocket::NextFrame(ReceiveCallback&& callback) {
    using State = websocketframe::ServerHeader::State;
    // Pongs are dropped here rather than by a new receive each, so a run of
    // them does not nest.
    for (;;) {
        const unsigned long held = _receivedEnd - _receivedStart;
        const unsigned char* bytes = held != 0 ? _received->data() + _receivedStart : nullptr;
        const websocketframe::ServerHeader header = websocketframe::ParseServerHeader(bytes, held, kMaxFramePayload);
        if (header.state == State::Refused) {
            FailConnection(header.closeCode, header.reason, std::move(callback));
            return;
        }
        if (header.state == State::Incomplete) {
            break;
        }
        if (held - header.size < header.length) {
            if (header.size + header.length > _received->size()) {
                ReceiveLargePayload(header.opcode, header.length, header.size, std::move(callback));
                return;
            }
            break;
        }
        Payload payload(static_cast<std::size_t>(header.length));
        if (!payload.empty()) {
            std::memcpy(payload.data(), bytes + header.size, payload.size());
        }
        _receivedStart += header.size + static_cast<unsigned long>(header.length);
        if (_receivedStart == _receivedEnd) {
            _receivedStart = _receivedEnd = 0;
        }
        if (header.opcode != static_cast<std::uint8_t>(WebSocketOperationCode::Pong)) {
            Dispatch(header.opcode, std::move(payload), std::move(callback));
            return;
        }
    }
    ReadMore(std::move(callback));
}

void AsyncWebSocket::ReadMore(ReceiveCallback&& callback) {
    if (!_received) {
        _received = std::make_shared<Payload>(kReadChunk);
    }
    // The start of a frame moves to the front, so the chunk has room for
    // the whole of it.
    if (_receivedStart != 0) {
        std::memmove(_received->data(), _received->data() + _receivedStart, _receivedEnd - _receivedStart);
        _receivedEnd -= _receivedStart;
        _receivedStart = 0;
    }
    auto self = shared_from_this();
    _socket->AsyncReceiveInto(
        _received->data() + _receivedEnd, _received->size() - _receivedEnd, AsyncTCPSocket::ReadAmount::Some,
        [self, chunk = _received, callback = std::move(callback)](Code code, std::size_t read) mutable {
            if (code != ITCPSocket::Success) {
                deliver(callback, code);
                return;
            }
            // A connection made anew meanwhile starts from its own bytes.
            if (chunk == self->_received) {
                self->_receivedEnd += static_cast<unsigned long>(read);
            }
            self->NextFrame(std::move(callback));
        });
}

void AsyncWebSocket::ReceiveLargePayload(std::uint8_t opcode, std::uint64_t length, unsigned long header,
                                         ReceiveCallback&& callback) {
    // Read straight into the payload handed to the callback; shared, as the
    // read writes into it until its completion has run.
    auto payload = std::make_shared<Payload>(static_cast<std::size_t>(length));
    const unsigned long held = _receivedEnd - _receivedStart - header;
    std::memcpy(payload->data(), _received->data() + _receivedStart + header, held);
    _receivedStart = _receivedEnd = 0;
    auto self = shared_from_this();
    _socket->AsyncReceiveInto(payload->data() + held, payload->size() - held, AsyncTCPSocket::ReadAmount::Exactly,
                              [self, opcode, payload, callback = std::move(callback)](Code code, std::size_t) mutable {
                                  if (code != ITCPSocket::Success) {
                                      deliver(callback, code);
                                      return;
                                  }
                                  self->Dispatch(opcode, std::move(*payload), std::move(callback));
                              });
}

void AsyncWebSocket::Dispatch(std::uint8_t opcode, Payload&& payload, ReceiveCallback&& callback) {
    auto self = shared_from_this();
    switch (static_cast<WebSocketOperationCode>(opcode)) {
        case WebSocketOperationCode::Continuation:
        case WebSocketOperationCode::Text:
        case WebSocketOperationCode::Binary:
            deliver(callback, ITCPSocket::Success, std::move(payload));
            return;
        case WebSocketOperationCode::Ping:
            Send(WebSocketOperationCode::Pong, std::move(payload),
                 [self, callback = std::move(callback)](Code) mutable { self->Receive(std::move(callback)); });
            return;
        case WebSocketOperationCode::Pong:
            NextFrame(std::move(callback));
            return;
        case WebSocketOperationCode::Close:
            if (_open && !websocketframe::IsValidClosePayload(payload)) {
                // A code no endpoint may send (1005, 1006 and 1015 only
                // describe a close locally) or none of the ranges: echoed, it
                // would put the same fault back on the wire.
                FailConnection(websocketframe::kProtocolError, "Web socket close frame with an invalid status code",
                               std::move(callback));
                return;
            }
            if (_open) {
                // The server closes first: echo its status and reason.
                Send(WebSocketOperationCode::Close, std::move(payload),
                     [self, callback = std::move(callback)](Code) mutable {
                         self->CloseSocketAfterClose(std::move(callback));
                     });
            } else {
                CloseSocketAfterClose(std::move(callback));
            }
            return;
    }
}

void AsyncWebSocket::CloseSocketAfterClose(ReceiveCallback&& callback) {
    // Whatever a server sends behind its close is no frame to deliver.
    DiscardReceived();
    _socket->AsyncClose([callback = std::move(callback)](Code) { deliver(callback, ITCPSocket::ConnectionClosed); });
}

void AsyncWebSocket::FailConnection(std::uint16_t closeCode, const std::string& reason, ReceiveCallback&& callback) {
    const std::string line = reason + "; failing the connection with close code " + std::to_string(closeCode);
    _logger->error("%s", line.c_str());
    // Whatever follows on the stream can no longer be framed.
    DiscardReceived();
    auto closeSocket = [self = shared_from_this(), callback = std::move(callback)](Code) {
        self->_socket->AsyncClose([callback](Code) { deliver(callback, ITCPSocket::ReadFailed); });
    };
    if (_open) {
        Send(WebSocketOperationCode::Close, websocketframe::ClosePayload(closeCode), std::move(closeSocket));
    } else {
        closeSocket(ITCPSocket::Success);
    }
}

void AsyncWebSocket::DiscardReceived() {
    _receivedStart = _receivedEnd = 0;
}

}  // namespace network
