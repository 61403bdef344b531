// The web-socket client's side of a connection, over a real loopback TCP
// connection on the client's own event loop: a scripted server answers the
// upgrade request and sends the input's bytes, then ends its side.
//
// The first input byte picks the form:
// - bit 0 set: a well-formed 101 answer with the right accept value, then
//   the rest of the input as the server's frames. The client must deliver
//   exactly the payloads of the data frames, in order, that a plain reading
//   of RFC 6455 finds before the first frame it must refuse or the end of
//   the bytes, and then end the receive chain with the right kind of code.
// - bit 0 clear: the rest of the input is the whole answer, header block and
//   all, with every "{accept}" replaced by the right accept value, so that
//   the answer check and the hand-over of the bytes behind the header block
//   meet arbitrary answers.
// Either way every callback runs at most once per call, the chain always
// ends, and no payload passes the client's frame limit.
#include "network/async/EventLoopAsyncService.h"
#include "network/socket/AsyncTCPSocket.h"
#include "network/tls/AsyncSSLContext.h"
#include "network/websocket/AsyncWebSocket.h"
#include "network/websocket/WebSocketHandshake.h"
#include "support/network/RecordingConnectivity.h"

#include "fuzz/support/FuzzInput.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using network::AsyncWebSocket;
using network::ITCPSocket;
using tcp = boost::asio::ip::tcp;

// What a plain reading of the frames predicts.
struct Expected {
    std::vector<std::string> payloads;
    enum class End { Closed, Refused, Cut } end = End::Cut;
};

std::uint64_t bigEndian(const std::string& bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// RFC 6455 5.5.1 and 7.4: a close frame's body is empty, or begins with a
// two-byte status code an endpoint may send (1004 is reserved, 1005, 1006
// and 1015 only describe a close locally, 1016 to 2999 are unassigned, 0 to
// 999 never used); anything else fails the connection.
bool isCloseBody(const std::string& body) {
    if (body.empty()) {
        return true;
    }
    if (body.size() < 2) {
        return false;
    }
    const auto code = static_cast<unsigned>(bigEndian(body, 0, 2));
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

Expected readFrames(const std::string& bytes) {
    Expected expected;
    std::size_t at = 0;
    while (bytes.size() - at >= 2) {
        const unsigned opcode = static_cast<unsigned char>(bytes[at]) & 0x0F;
        const unsigned second = static_cast<unsigned char>(bytes[at + 1]);
        const bool masked = (second & 0x80) != 0;
        const bool known = opcode <= 2 || (opcode >= 8 && opcode <= 10);
        const bool control = opcode >= 8;
        std::uint64_t length = second & 0x7F;
        if (masked || !known || (control && length > 125)) {
            expected.end = Expected::End::Refused;
            return expected;
        }
        at += 2;
        const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (extended != 0) {
            if (bytes.size() - at < extended) {
                return expected;
            }
            length = bigEndian(bytes, at, extended);
            at += extended;
            if ((length >> 63) != 0 || length > AsyncWebSocket::kMaxFramePayload) {
                expected.end = Expected::End::Refused;
                return expected;
            }
        }
        if (bytes.size() - at < length) {
            return expected;
        }
        const std::string payload = bytes.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        if (opcode <= 2) {
            expected.payloads.push_back(payload);
        } else if (opcode == 8) {
            expected.end = isCloseBody(payload) ? Expected::End::Closed : Expected::End::Refused;
            return expected;
        }
    }
    return expected;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string keyOf(const std::string& request) {
    const std::string name = "Sec-WebSocket-Key: ";
    const std::size_t at = request.find(name);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t end = request.find("\r\n", at);
    return request.substr(at + name.size(), end - at - name.size());
}

// The scripted server: one connection, the answer made from the request,
// then its side shut; what the client sends later is read and dropped.
// Each pending step holds it, so stop() and a few polls let it go.
class ScriptedServer : public std::enable_shared_from_this<ScriptedServer> {
public:
    ScriptedServer(boost::asio::io_context& io, std::function<std::string(const std::string& key)> answer)
        : _acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
          _peer(io),
          _answer(std::move(answer)) {}

    void start() {
        _acceptor.async_accept(_peer, [self = shared_from_this()](const boost::system::error_code& error) {
            if (!error) {
                self->readRequest();
            } else {
                self->_drained = true;
            }
        });
    }
    void stop() {
        boost::system::error_code ignored;
        _acceptor.close(ignored);
        _peer.close(ignored);
    }

    std::uint16_t port() const { return _acceptor.local_endpoint().port(); }
    bool finished() const { return _drained; }

private:
    void readRequest() {
        boost::asio::async_read_until(_peer, _request, "\r\n\r\n",
                                      [this, self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                                          if (error) {
                                              _drained = true;
                                              return;
                                          }
                                          const std::string head(
                                              static_cast<const char*>(_request.data().data()), bytes);
                                          _request.consume(bytes);
                                          _written = _answer(keyOf(head));
                                          boost::asio::async_write(
                                              _peer, boost::asio::buffer(_written),
                                              [this, self](const boost::system::error_code&, std::size_t) {
                                                  boost::system::error_code ignored;
                                                  _peer.shutdown(tcp::socket::shutdown_send, ignored);
                                              });
                                          drain();
                                      });
    }
    void drain() {
        _peer.async_read_some(boost::asio::buffer(_sink), [this, self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
            if (error) {
                _drained = true;
                return;
            }
            drain();
        });
    }

    tcp::acceptor _acceptor;
    tcp::socket _peer;
    std::function<std::string(const std::string&)> _answer;
    boost::asio::streambuf _request;
    std::string _written;
    char _sink[4096];
    bool _drained = false;
};

struct Chain {
    int connects = 0;
    int status = -1;
    std::vector<std::string> payloads;
    std::optional<ITCPSocket::ErrorCode> end;
    int callsAfterEnd = 0;
};

void receiveAll(const std::shared_ptr<AsyncWebSocket>& webSocket, const std::shared_ptr<Chain>& chain) {
    std::weak_ptr<AsyncWebSocket> weak = webSocket;
    webSocket->Receive([weak, chain](ITCPSocket::ErrorCode code, AsyncWebSocket::Payload&& payload) {
        if (chain->end) {
            ++chain->callsAfterEnd;
            return;
        }
        fuzzsupport::require(payload.size() <= AsyncWebSocket::kMaxFramePayload, "no payload passes the limit");
        if (code != ITCPSocket::Success) {
            fuzzsupport::require(payload.empty(), "a failed receive carries no payload");
            chain->end = code;
            return;
        }
        chain->payloads.emplace_back(reinterpret_cast<const char*>(payload.data()), payload.size());
        if (auto webSocket = weak.lock()) {
            receiveAll(webSocket, chain);
        }
    });
}

const std::string kGoodAnswer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: {accept}\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const auto service = std::make_shared<extension::EventLoopAsyncService>();
    static const auto context = std::make_shared<network::AsyncSSLContext>();
    static const auto connectivity = std::make_shared<testsupport::RecordingConnectivity>();

    const bool wellFormed = (data[0] & 1) != 0;
    const std::string rest = fuzzsupport::text(data + 1, size - 1);
    const auto server = std::make_shared<ScriptedServer>(service->GetImplementation(), [=](const std::string& key) {
        const std::string accept = network::websockethandshake::AcceptFor(key);
        // The frames go out as they are: the oracle reads the same bytes.
        return wellFormed ? replaceAll(kGoodAnswer, "{accept}", accept) + rest : replaceAll(rest, "{accept}", accept);
    });
    server->start();

    auto chain = std::make_shared<Chain>();
    {
        auto webSocket = std::make_shared<AsyncWebSocket>(service, context, connectivity);
        webSocket->Socket()->SetTimeout(std::chrono::seconds(5));
        std::weak_ptr<AsyncWebSocket> weak = webSocket;
        webSocket->Connect("ws://127.0.0.1:" + std::to_string(server->port()) + "/",
                           [weak, chain](network::HTTPStatusCode status, std::unique_ptr<network::IHTTPResponse>) {
                               ++chain->connects;
                               chain->status = status;
                               if (status != 101) {
                                   return;
                               }
                               if (auto webSocket = weak.lock()) {
                                   receiveAll(webSocket, chain);
                               }
                           });
        // The chain holds the object until it ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!(chain->connects > 0 && (chain->status != 101 || chain->end)) &&
               std::chrono::steady_clock::now() < deadline) {
            service->Poll();
        }
    }
    fuzzsupport::require(chain->connects == 1, "the connect callback runs once");
    fuzzsupport::require(chain->status != 101 || chain->end.has_value(), "the receive chain ends");
    // Let the last steps of the close run, so nothing is left for the next
    // input.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!server->finished() && std::chrono::steady_clock::now() < deadline) {
        service->Poll();
    }
    server->stop();
    for (int i = 0; i < 10; ++i) {
        service->Poll();
    }
    fuzzsupport::require(chain->callsAfterEnd == 0, "nothing is delivered after the chain ended");

    if (wellFormed) {
        fuzzsupport::require(chain->status == 101, "a well-formed upgrade answer opens the connection");
        const Expected expected = readFrames(rest);
        fuzzsupport::require(chain->payloads == expected.payloads, "the data frames arrive whole and in order");
        switch (expected.end) {
            case Expected::End::Closed:
                fuzzsupport::require(*chain->end == ITCPSocket::ConnectionClosed, "a close frame ends with 9");
                break;
            case Expected::End::Refused:
                fuzzsupport::require(*chain->end == ITCPSocket::ReadFailed, "a refused frame ends with 7");
                break;
            case Expected::End::Cut:
                fuzzsupport::require(*chain->end != ITCPSocket::Success, "bytes cut short end the chain");
                break;
        }
    }
    return 0;
}
