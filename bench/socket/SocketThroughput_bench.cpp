// 1 GiB through a loopback TLS connection to an echo server, in 1 MiB
// pieces with four sends in flight: once through AsyncSend/AsyncReceive of
// our socket on the polled event loop, once through a plain Boost.Asio
// ssl::stream client, in the same run: the two in turns, the best of three
// rounds of each compared. Both figures count the bytes that
// went out and came back.
//
//     socket_bench [MiB, 1024 unless given] [benchmark flags]
#include "macos/KeychainCertificates.h"
#include "network/async/AsyncService.h"
#include "network/connectivity/NetworkConnectivity.h"
#include "network/socket/AsyncTCPSocket.h"
#include "network/tls/AsyncSSLContext.h"
#include "network/tls/CertificateVerifier.h"

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

using boost::asio::ip::tcp;

// What goes out and comes back; the first argument sets it in MiB.
std::size_t kTotal = std::size_t(1) << 30;
constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr int kInFlight = 4;
// Rounds of the two clients in turns; the best of each is compared.
constexpr int kRounds = 3;

// The shortest transfer of each client, in seconds (0 until one succeeded).
double bestOurs = 0;
double bestAsio = 0;

// Times one transfer into the best of its client; false when it failed.
bool timeInto(double& best, bool (*transfer)()) {
    const auto start = std::chrono::steady_clock::now();
    if (!transfer()) {
        return false;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = best == 0 ? seconds : std::min(best, seconds);
    return true;
}

// A self-signed certificate for localhost, trusted through the stand-in's
// certificate folder, made once per run.
struct Credentials {
    Credentials() {
        char pattern[] = "/tmp/quillon-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        std::filesystem::create_directories(folder + "/cas");
        const std::string command = "/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                                    "-nodes -days 1 -subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
                                    folder + "/key.pem -out " + folder + "/cas/cert.pem 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl could not make the certificate");
        }
        macos::setSystemCertificateBundle("");
        macos::setCertificateFolder(folder + "/cas");
    }
    ~Credentials() { std::filesystem::remove_all(folder); }
    std::string folder;
};

const Credentials& credentials() {
    static const Credentials instance;
    return instance;
}

// Echoes every byte of one TLS client until it goes.
class EchoServer {
public:
    EchoServer() : _context(boost::asio::ssl::context::tls_server), _acceptor(_io, {boost::asio::ip::address_v4::loopback(), 0}) {
        _context.use_certificate_chain_file(credentials().folder + "/cas/cert.pem");
        _context.use_private_key_file(credentials().folder + "/key.pem", boost::asio::ssl::context::pem);
        _thread = std::thread([this] { serve(); });
    }
    ~EchoServer() { _thread.join(); }
    std::uint16_t port() const { return _acceptor.local_endpoint().port(); }

private:
    void serve() {
        boost::asio::ssl::stream<tcp::socket> stream(_io, _context);
        _acceptor.accept(stream.next_layer());
        stream.handshake(boost::asio::ssl::stream_base::server);
        std::vector<char> buffer(kPiece);
        boost::system::error_code error;
        for (;;) {
            const std::size_t n = stream.read_some(boost::asio::buffer(buffer), error);
            if (error) {
                return;
            }
            boost::asio::write(stream, boost::asio::buffer(buffer.data(), n), error);
            if (error) {
                return;
            }
        }
    }

    boost::asio::io_context _io;
    boost::asio::ssl::context _context;
    tcp::acceptor _acceptor;
    std::thread _thread;
};

// Our socket on an event loop that a thread of the service's own runs, so
// that it waits in the kernel while nothing is ready, as the reference's
// io_context::run does: a loop polled in a spin would cost a processor that
// the echo server's thread may share, and measure the spin rather than the
// socket. True when every byte came back.
bool transferWithOurs() {
    EchoServer server;
    auto service = std::make_shared<network::AsyncService>(network::AsyncService::StartImmediately, "bench", nullptr);
    auto socket = std::make_shared<network::AsyncTCPSocket>(service, std::make_shared<network::AsyncSSLContext>(),
                                                            std::make_shared<network::NetworkConnectivity>());
    network::CBYTESubBuffer::Storage storage(kPiece);
    std::fill(storage.begin(), storage.end(), 'q');
    const network::CBYTESubBuffer piece(std::move(storage));
    // Touched on the loop's thread only, until done is set.
    std::size_t sent = 0;
    std::size_t received = 0;
    bool failed = false;
    std::promise<void> done;
    std::function<void()> sendOne = [&] {
        sent += kPiece;
        socket->AsyncSend(network::CBYTESubBuffer(piece), [&](network::ITCPSocket::ErrorCode code, unsigned long) {
            failed = failed || code != network::ITCPSocket::Success;
            if (sent < kTotal) {
                sendOne();
            }
        });
    };
    std::function<void()> receiveOne = [&] {
        socket->AsyncReceive(kPiece, [&](network::ITCPSocket::ErrorCode code, network::CBYTESubBuffer&&) {
            failed = failed || code != network::ITCPSocket::Success;
            received += kPiece;
            if (received < kTotal && !failed) {
                receiveOne();
                return;
            }
            socket->AsyncClose([&](network::ITCPSocket::ErrorCode) { done.set_value(); });
        });
    };
    boost::asio::post(service->GetImplementation(), [&] {
        socket->AsyncConnect("localhost", server.port(), true, [&](network::ITCPSocket::ErrorCode code) {
            if (code != network::ITCPSocket::Success) {
                failed = true;
                done.set_value();
                return;
            }
            for (int i = 0; i < kInFlight; ++i) {
                sendOne();
            }
            receiveOne();
        });
    });
    done.get_future().wait();
    service->Terminate();
    return !failed;
}

// True when every byte came back.
bool transferWithAsio() {
    EchoServer server;
    boost::asio::io_context io;
    network::AsyncSSLContext context;
    boost::asio::ssl::stream<tcp::socket> stream(io, context);
    stream.next_layer().connect({boost::asio::ip::address_v4::loopback(), server.port()});
    stream.next_layer().set_option(tcp::no_delay(true));
    stream.set_verify_callback(network::polymorphic_verifier<network::ICertificateVerifier>(
        network::ICertificateVerifier::Create("localhost")));
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.handshake(boost::asio::ssl::stream_base::client);
    const std::vector<char> piece(kPiece, 'q');
    std::vector<char> in(kPiece);
    std::size_t sent = 0;
    std::size_t received = 0;
    bool failed = false;
    // One write at a time, the next pieces waiting, as a send queue does.
    std::function<void()> sendOne = [&] {
        sent += kPiece;
        boost::asio::async_write(stream, boost::asio::buffer(piece),
                                 [&](const boost::system::error_code& error, std::size_t) {
                                     failed = failed || error;
                                     if (!error && sent < kTotal) {
                                         sendOne();
                                     }
                                 });
    };
    std::function<void()> receiveOne = [&] {
        boost::asio::async_read(stream, boost::asio::buffer(in),
                                [&](const boost::system::error_code& error, std::size_t) {
                                    failed = failed || error;
                                    received += kPiece;
                                    if (!error && received < kTotal) {
                                        receiveOne();
                                    }
                                });
    };
    sendOne();
    receiveOne();
    io.run();
    boost::system::error_code ignored;
    stream.shutdown(ignored);
    stream.next_layer().close(ignored);
    return !failed;
}

// One transfer per run, timed into the best of its client.
template <bool (*transfer)(), double* best>
void BM_Transfer(benchmark::State& state) {
    credentials();
    for (auto _ : state) {
        if (!timeInto(*best, transfer)) {
            state.SkipWithError("transfer failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void registerRound(int round, const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark((std::string(name) + "/round:" + std::to_string(round)).c_str(), run)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) {
        kTotal = std::size_t(std::strtoull(argv[1], nullptr, 10)) << 20;
    }
    // Registered in turns, they run in turns.
    for (int round = 0; round < kRounds; ++round) {
        registerRound(round, "BM_AsyncTCPSocket", BM_Transfer<transferWithOurs, &bestOurs>);
        registerRound(round, "BM_AsioSslStream", BM_Transfer<transferWithAsio, &bestAsio>);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestOurs > 0 && bestAsio > 0) {
        std::printf("best of %d rounds: ours %.0f MiB/s, Asio ssl::stream %.0f MiB/s, ours / Asio %.2f\n", kRounds,
                    double(kTotal) / (1 << 20) / bestOurs, double(kTotal) / (1 << 20) / bestAsio, bestAsio / bestOurs);
    }
    return 0;
}
