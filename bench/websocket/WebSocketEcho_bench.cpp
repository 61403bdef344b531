// Binary messages echoed by a Boost.Beast server on loopback (plain TCP, on
// a thread of its own): 125-byte messages counted per second and 1 MiB
// messages counted in MB/s (bytes out and back), once through our
// AsyncWebSocket on the polled event loop and once through a Boost.Beast
// client, with the same number of messages in flight, in the same run.
#include "network/async/EventLoopAsyncService.h"
#include "network/connectivity/NetworkConnectivity.h"
#include "network/tls/AsyncSSLContext.h"
#include "network/websocket/AsyncWebSocket.h"

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <functional>
#include <stdexcept>
#include <thread>

namespace {

namespace beast = boost::beast;
using boost::asio::ip::tcp;

// size is in bytes, messages is the number of round trips in one iteration, and inFlight is how
// many are sent before the first echo is awaited. inFlight must not exceed messages, since the
// opening burst is not checked against it.
struct Load {
    std::size_t size;
    std::size_t messages;
    std::size_t inFlight;
};

constexpr Load kSmall{125, 200000, 16};
constexpr Load kLarge{std::size_t(1) << 20, 512, 4};

// Accepts one client and echoes its messages until it closes.
class EchoServer {
public:
    // Port 0 lets the system pick a free port, which port() then reads back. The acceptor is
    // listening before the thread starts, so a client may connect as soon as the constructor
    // returns.
    EchoServer() : _acceptor(_io, {boost::asio::ip::address_v4::loopback(), 0}) {
        _thread = std::thread([this] { serve(); });
    }
    // serve() ends only once its client has gone, so a client must have connected and then closed
    // before this runs.
    ~EchoServer() { _thread.join(); }
    std::uint16_t port() const { return _acceptor.local_endpoint().port(); }

private:
    void serve() {
        beast::websocket::stream<tcp::socket> stream(_io);
        _acceptor.accept(stream.next_layer());
        // Without this, Nagle's algorithm could hold back small frames and the figure would show
        // the delay.
        stream.next_layer().set_option(tcp::no_delay(true));
        stream.read_message_max(std::size_t(64) << 20);
        // Each message back in one frame: our client hands over every frame
        // on its own.
        stream.auto_fragment(false);
        stream.accept();
        beast::flat_buffer buffer;
        beast::error_code error;
        for (;;) {
            stream.read(buffer, error);
            // The client's close arrives here as an error too, and is the normal way out.
            if (error) {
                return;
            }
            stream.binary(true);
            stream.write(buffer.data(), error);
            // Only after the write, which sends from this same memory. Left unconsumed, the next
            // message would be appended to this one.
            buffer.consume(buffer.size());
            if (error) {
                return;
            }
        }
    }

    // Declared before the acceptor that is built on it. Only blocking calls use it, so nothing has
    // to run it.
    boost::asio::io_context _io;
    tcp::acceptor _acceptor;
    std::thread _thread;
};

// A round trip counts as one message but twice its bytes: the large load gives 512 messages and
// 512 x 1 MiB x 2 = 1 GiB per iteration.
void report(benchmark::State& state, const Load& load) {
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations() * load.messages),
                                                      benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * load.messages * load.size * 2));
}

void BM_AsyncWebSocket(benchmark::State& state, Load load) {
    for (auto _ : state) {
        EchoServer server;
        auto service = std::make_shared<extension::EventLoopAsyncService>();
        auto webSocket = std::make_shared<network::AsyncWebSocket>(
            service, std::make_shared<network::AsyncSSLContext>(), std::make_shared<network::NetworkConnectivity>());
        // 0 means no answer yet; 101 is HTTP's "Switching Protocols", the only answer that opens a
        // WebSocket.
        int status = 0;
        webSocket->Connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/",
                           [&](network::HTTPStatusCode code, std::unique_ptr<network::IHTTPResponse>) { status = code; });
        while (status == 0) {
            service->Poll();
        }
        if (status != 101) {
            throw std::runtime_error("upgrade failed");
        }
        std::size_t sent = 0;
        std::size_t received = 0;
        bool failed = false;
        std::string failure;
        std::function<void()> sendOne = [&] {
            ++sent;
            // Send takes the payload over, so each message needs a buffer of its own, and filling
            // it is part of the measured cost.
            network::IWebSocket::Payload payload(load.size);
            std::fill(payload.begin(), payload.end(), 'q');
            webSocket->Send(std::move(payload), [&](network::ITCPSocket::ErrorCode code) {
                // Keeps the first failure; later ones are usually just its consequences.
                if (!failed && code != network::ITCPSocket::Success) {
                    failed = true;
                    failure = "send failed with " + std::to_string(code);
                }
            });
        };
        // A std::function, because the lambda has to name itself to ask for the next message.
        std::function<void()> receiveOne = [&] {
            webSocket->Receive([&](network::ITCPSocket::ErrorCode code, network::IWebSocket::Payload&& payload) {
                if (!failed && (code != network::ITCPSocket::Success || payload.size() != load.size)) {
                    failed = true;
                    failure = "receive " + std::to_string(received) + " ended with " + std::to_string(code) + ", " +
                              std::to_string(payload.size()) + " bytes";
                }
                ++received;
                // Each echo releases one send, which keeps the window full. With the small load,
                // 16 go out first, the 199984th echo releases the last one, and the final 16
                // echoes release none.
                if (sent < load.messages) {
                    sendOne();
                }
                if (received < load.messages && !failed) {
                    receiveOne();
                }
            });
        };
        for (std::size_t i = 0; i < load.inFlight; ++i) {
            sendOne();
        }
        receiveOne();
        while (received < load.messages && !failed) {
            service->Poll();
        }
        bool closed = false;
        webSocket->Close([&] { closed = true; });
        // Keeps a receive outstanding during the close; whatever it brings is ignored.
        webSocket->Receive([&](network::ITCPSocket::ErrorCode, network::IWebSocket::Payload&&) {});
        while (!closed) {
            service->Poll();
        }
        webSocket.reset();
        service->Terminate();
        // Reported only after the shutdown, so that the server's thread can end and be joined.
        if (failed) {
            state.SkipWithError(failure.c_str());
        }
    }
    report(state, load);
}

void BM_BeastWebSocket(benchmark::State& state, Load load) {
    for (auto _ : state) {
        // Declared before the stream and so destroyed after it: the client's socket is closed by
        // the time the server's thread is joined.
        EchoServer server;
        boost::asio::io_context io;
        beast::websocket::stream<tcp::socket> stream(io);
        stream.next_layer().connect({boost::asio::ip::address_v4::loopback(), server.port()});
        stream.next_layer().set_option(tcp::no_delay(true));
        stream.read_message_max(std::size_t(64) << 20);
        stream.handshake("127.0.0.1", "/");
        stream.binary(true);
        // One buffer serves every write, as async_write only reads it; it must outlive them all.
        const std::vector<char> payload(load.size, 'q');
        std::size_t sent = 0;
        std::size_t received = 0;
        std::size_t waiting = 0;
        bool writing = false;
        bool failed = false;
        beast::flat_buffer in;
        // One write at a time, the others waiting, as a send queue does.
        std::function<void()> writeNext = [&] {
            // A Beast stream allows one outstanding async_write. Of the 16 opening sends, the
            // first starts writing and 15 wait; each completion then starts the next.
            if (writing || waiting == 0) {
                return;
            }
            writing = true;
            --waiting;
            stream.async_write(boost::asio::buffer(payload), [&](beast::error_code error, std::size_t) {
                writing = false;
                failed = failed || error;
                if (!failed) {
                    writeNext();
                }
            });
        };
        auto sendOne = [&] {
            ++sent;
            ++waiting;
            writeNext();
        };
        std::function<void()> readOne = [&] {
            stream.async_read(in, [&](beast::error_code error, std::size_t bytes) {
                failed = failed || error || bytes != load.size;
                // Emptied so that the next read starts clean and its length can be compared with
                // load.size.
                in.consume(in.size());
                ++received;
                if (sent < load.messages) {
                    sendOne();
                }
                if (received < load.messages && !failed) {
                    readOne();
                }
            });
        };
        for (std::size_t i = 0; i < load.inFlight; ++i) {
            sendOne();
        }
        readOne();
        // The handlers run in here, on this thread, so the counters need no lock. It returns once
        // no read or write is outstanding.
        io.run();
        beast::error_code ignored;
        // The result is settled by now, so an error in closing does not matter; the close also
        // ends the server's loop.
        stream.close(beast::websocket::close_code::normal, ignored);
        if (failed) {
            state.SkipWithError("echo failed");
        }
    }
    report(state, load);
}

// One iteration is enough, as each sends its whole load. Real time is used because the server
// works on another thread, which this thread's CPU time would leave out.
BENCHMARK_CAPTURE(BM_AsyncWebSocket, 125B, kSmall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BeastWebSocket, 125B, kSmall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AsyncWebSocket, 1MiB, kLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BeastWebSocket, 1MiB, kLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
