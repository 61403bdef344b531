#include "network/async/AsyncService.h"
#include "network/conversion/MemoryArea.h"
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
    auto self = shared_from_this();
    ReadExactly(2, [self, callback = std::move(callback)](Code code, CBYTESubBuffer&& bytes) mutable {
        self->OnFrameStart(code, bytes, std::move(callback));
    });
}

void AsyncWebSocket::OnFrameStart(Code code, const CBYTESubBuffer& bytes, ReceiveCallback&& callback) {
    if (code != ITCPSocket::Success) {
        deliver(callback, code);
        return;
    }
    unsigned char first[2];
    persistence::MemoryReader reader(bytes.GetBuffer(), bytes.GetLength());
    if (!reader.read(first, sizeof(first))) {
        deliver(callback, ITCPSocket::ReadFailed);
        return;
    }
    const websocketframe::FrameStart start = websocketframe::ParseFrameStart(first);
    if (start.masked) {
        FailConnection(websocketframe::kProtocolError, "Masked web socket frame from the server", std::move(callback));
        return;
    }
    if (!websocketframe::IsKnown(start.opcode)) {
        FailConnection(websocketframe::kProtocolError,
                       "Web socket frame with the reserved opcode " + std::to_string(start.opcode),
                       std::move(callback));
        return;
    }
    if (websocketframe::IsControl(start.opcode) && start.lengthCode > websocketframe::kMaxControlPayload) {
        FailConnection(websocketframe::kProtocolError, "Web socket control frame longer than 125 bytes",
                       std::move(callback));
        return;
    }
    const unsigned extended = websocketframe::ExtendedLengthSize(start.lengthCode);
    if (extended == 0) {
        ReceiveData(start.opcode, start.lengthCode, std::move(callback));
    } else {
        ReceiveLength(start.opcode, extended, std::move(callback));
    }
}

void AsyncWebSocket::ReceiveLength(std::uint8_t opcode, unsigned count, ReceiveCallback&& callback) {
    auto self = shared_from_this();
    ReadExactly(count, [self, opcode, count, callback = std::move(callback)](Code code,
                                                                             CBYTESubBuffer&& bytes) mutable {
        if (code != ITCPSocket::Success) {
            deliver(callback, code);
            return;
        }
        unsigned char extended[8];
        persistence::MemoryReader reader(bytes.GetBuffer(), bytes.GetLength());
        if (!reader.read(extended, count)) {
            deliver(callback, ITCPSocket::ReadFailed);
            return;
        }
        const std::uint64_t length = websocketframe::ReadBigEndian(extended, count);
        if (count == 8 && (length >> 63) != 0) {
            self->FailConnection(websocketframe::kProtocolError,
                                 "Web socket frame length with its most significant bit set", std::move(callback));
            return;
        }
        if (length > kMaxFramePayload) {
            self->FailConnection(websocketframe::kMessageTooBig,
                                 "Web socket frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                                     std::to_string(kMaxFramePayload) + " bytes",
                                 std::move(callback));
            return;
        }
        self->ReceiveData(opcode, length, std::move(callback));
    });
}

void AsyncWebSocket::ReceiveData(std::uint8_t opcode, std::uint64_t length, ReceiveCallback&& callback) {
    auto self = shared_from_this();
    ReadExactly(static_cast<unsigned long>(length), [self, opcode, callback = std::move(callback)](
                                                        Code code, CBYTESubBuffer&& bytes) mutable {
        if (code != ITCPSocket::Success) {
            deliver(callback, code);
            return;
        }
        Payload payload(bytes.GetLength());
        if (!payload.empty()) {
            std::memcpy(payload.data(), bytes.GetBuffer(), payload.size());
        }
        self->Dispatch(opcode, std::move(payload), std::move(callback));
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
            Receive(std::move(callback));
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
    _socket->AsyncClose([callback = std::move(callback)](Code) { deliver(callback, ITCPSocket::ConnectionClosed); });
}

void AsyncWebSocket::FailConnection(std::uint16_t closeCode, const std::string& reason, ReceiveCallback&& callback) {
    const std::string line = reason + "; failing the connection with close code " + std::to_string(closeCode);
    _logger->error("%s", line.c_str());
    // Whatever follows on the stream can no longer be framed.
    _handedOver.reset();
    auto closeSocket = [self = shared_from_this(), callback = std::move(callback)](Code) {
        self->_socket->AsyncClose([callback](Code) { deliver(callback, ITCPSocket::ReadFailed); });
    };
    if (_open) {
        Send(WebSocketOperationCode::Close, websocketframe::ClosePayload(closeCode), std::move(closeSocket));
    } else {
        closeSocket(ITCPSocket::Success);
    }
}

void AsyncWebSocket::ReadExactly(unsigned long size, ITCPSocket::ReceiveCallback&& callback) {
    const unsigned long held = _handedOver ? _handedOver->size() - _handedOverOffset : 0;
    if (held == 0) {
        _handedOver.reset();
        _socket->AsyncReceive(size, std::move(callback));
        return;
    }
    if (held >= size) {
        CBYTESubBuffer part(_handedOver, _handedOverOffset, size);
        _handedOverOffset += size;
        if (_handedOverOffset == _handedOver->size()) {
            _handedOver.reset();
        }
        // Never inline: a server can send hundreds of small frames with its
        // answer, and a receive chain that completes inside its own call (the
        // caller's next Receive, a pong's) would nest one level per frame.
        auto service = _socket->GetService();
        if (!service || !service->HasExecutor()) {
            callback(ITCPSocket::ReadFailed, CBYTESubBuffer());
            return;
        }
        boost::asio::post(service->GetImplementation(),
                          [callback = std::move(callback), part = std::move(part)]() mutable {
                              callback(ITCPSocket::Success, std::move(part));
                          });
        return;
    }
    // The rest of what came with the answer, then the socket.
    auto joined = std::make_shared<CBYTESubBuffer::Storage>(size);
    std::memcpy(joined->data(), _handedOver->data() + _handedOverOffset, held);
    _handedOver.reset();
    _socket->AsyncReceive(size - held, [joined, held, callback = std::move(callback)](Code code,
                                                                                    CBYTESubBuffer&& rest) {
        if (code != ITCPSocket::Success) {
            callback(code, CBYTESubBuffer());
            return;
        }
        std::memcpy(joined->data() + held, rest.GetBuffer(), rest.GetLength());
        callback(ITCPSocket::Success, CBYTESubBuffer(std::shared_ptr<const CBYTESubBuffer::Storage>(joined)));
    });
}

}  // namespace network
