#pragma once

#include "network/socket/SocketFixture.h"
#include "network/websocket/AsyncWebSocket.h"

#include "support/ByteBufferText.h"

#include <memory>
#include <optional>
#include <string>

namespace network {

// Web sockets on the polled event loop of the socket tests.
class WebSocketTest : public SocketTest {
protected:
    struct Connected {
        int calls = 0;
        int status = -1;
        std::unique_ptr<IHTTPResponse> response;
    };
    struct Received {
        int calls = 0;
        ITCPSocket::ErrorCode code = ITCPSocket::Success;
        std::string payload;
    };

    std::shared_ptr<AsyncWebSocket> makeWebSocket() {
        return std::make_shared<AsyncWebSocket>(_service, _context, _connectivity);
    }

    // Connects and polls until the callback has run and a little longer, so
    // that a second call would be seen too.
    Connected connect(AsyncWebSocket& webSocket, const std::string& url, IWebSocket::Headers headers = {}) {
        auto outcome = std::make_shared<Connected>();
        webSocket.Connect(url, std::move(headers),
                          [outcome](HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response) {
                              ++outcome->calls;
                              outcome->status = status;
                              outcome->response = std::move(response);
                          });
        EXPECT_TRUE(poll([&] { return outcome->calls > 0; })) << url;
        pollFor(std::chrono::milliseconds(20));
        return std::move(*outcome);
    }

    // Starts a receive; its outcome fills in when the callback runs.
    std::shared_ptr<Received> startReceive(AsyncWebSocket& webSocket) {
        auto outcome = std::make_shared<Received>();
        webSocket.Receive([outcome](ITCPSocket::ErrorCode code, IWebSocket::Payload&& payload) {
            ++outcome->calls;
            outcome->code = code;
            outcome->payload = testsupport::textOf(payload);
        });
        return outcome;
    }

    Received receive(AsyncWebSocket& webSocket) {
        auto outcome = startReceive(webSocket);
        EXPECT_TRUE(poll([&] { return outcome->calls > 0; }));
        return *outcome;
    }

    ITCPSocket::ErrorCode send(AsyncWebSocket& webSocket, const std::string& payload) {
        std::optional<ITCPSocket::ErrorCode> result;
        webSocket.Send(testsupport::byteBufferOf(payload), [&](ITCPSocket::ErrorCode code) { result = code; });
        EXPECT_TRUE(poll([&] { return result.has_value(); }));
        return result.value_or(ITCPSocket::WriteFailed);
    }

    // The peer's next report with the prefix, polling the event loop while
    // waiting for it.
    template <typename Peer>
    std::optional<std::string> nextPolling(Peer& peer, const std::string& prefix,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::optional<std::string> line;
        poll([&] { return (line = peer.next(prefix, std::chrono::milliseconds(5))).has_value(); }, limit);
        return line;
    }

    static std::string pattern(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
        }
        return bytes;
    }
};

}  // namespace network
