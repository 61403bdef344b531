#include "crashpad/handler/HttpUpload.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <functional>
#include <limits>

#include <openssl/ssl.h>

namespace crashpad::handler {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Runs the operation just started on `io` until it completes or the deadline
// passes; then `cancel` makes it complete early. False on the deadline.
bool completeBy(asio::io_context& io, Clock::time_point deadline, const std::function<void()>& cancel) {
    io.restart();
    io.run_until(deadline);
    if (io.stopped()) {
        return true;
    }
    cancel();
    io.restart();
    io.run();
    return false;
}

UploadResult failure(const std::string& what, const error_code& error) {
    UploadResult result;
    result.error = what + ": " + error.message();
    return result;
}

UploadResult timedOut(const std::string& what) {
    UploadResult result;
    result.error = what + ": timed out";
    return result;
}

template <typename Stream>
UploadResult exchange(asio::io_context& io, Stream& stream, tcp::socket& socket,
                      http::request<http::string_body>& request, Clock::time_point deadline) {
    const auto closeSocket = [&socket] {
        error_code ignored;
        socket.close(ignored);
    };
    error_code error;
    http::async_write(stream, request, [&error](error_code e, std::size_t) { error = e; });
    if (!completeBy(io, deadline, closeSocket)) {
        return timedOut("sending");
    }
    if (error) {
        return failure("sending", error);
    }
    // Only the status line and the headers are read: the status is the
    // outcome, and a body is never taken in, however long the server says it
    // is (Boost 1.74's reader reserves an announced length even beyond its
    // body limit). A server may send interim answers (100 Continue, 103 Early
    // Hints) before the final one, asked for or not; only the final one
    // tells the outcome.
    boost::beast::flat_buffer buffer;
    unsigned status = 0;
    do {
        http::response_parser<http::empty_body> parser;
        // Never read, so never limited (1.74 takes an empty limit as zero).
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        http::async_read_header(stream, buffer, parser, [&error](error_code e, std::size_t) { error = e; });
        if (!completeBy(io, deadline, closeSocket)) {
            return timedOut("reading the answer");
        }
        if (error) {
            return failure("reading the answer", error);
        }
        status = parser.get().result_int();
    } while (status / 100 == 1 && status != static_cast<unsigned>(http::status::switching_protocols));
    UploadResult result;
    result.answered = true;
    result.status = static_cast<int>(status);
    return result;
}

}  // namespace

UploadResult postForm(const UploadUrl& url, const std::string& contentType, std::string body,
                      std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    asio::io_context io;

    error_code error;
    tcp::resolver resolver(io);
    tcp::resolver::results_type endpoints;
    resolver.async_resolve(url.host, url.port,
                           [&](error_code e, tcp::resolver::results_type found) {
                               error = e;
                               endpoints = std::move(found);
                           });
    io.run();
    if (error) {
        return failure("resolving " + url.host, error);
    }

    tcp::socket socket(io);
    const auto closeSocket = [&socket] {
        error_code ignored;
        socket.close(ignored);
    };
    asio::async_connect(socket, endpoints, [&error](error_code e, const tcp::endpoint&) { error = e; });
    if (!completeBy(io, deadline, closeSocket)) {
        return timedOut("connecting");
    }
    if (error) {
        return failure("connecting", error);
    }

    http::request<http::string_body> request(http::verb::post, url.target, 11);
    request.set(http::field::host, url.hostHeader());
    request.set(http::field::user_agent, "crashpad_handler");
    request.set(http::field::content_type, contentType);
    request.set(http::field::connection, "close");
    request.body() = std::move(body);
    request.prepare_payload();

    if (!url.tls) {
        return exchange(io, socket, socket, request, deadline);
    }
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
    context.set_default_verify_paths();
    context.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<tcp::socket&> stream(socket, context);
    stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
    // Name-based virtual hosts pick their certificate by the name sent here.
    SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str());
    stream.async_handshake(asio::ssl::stream_base::client, [&error](error_code e) { error = e; });
    if (!completeBy(io, deadline, closeSocket)) {
        return timedOut("TLS handshake");
    }
    if (error) {
        return failure("TLS handshake", error);
    }
    return exchange(io, stream, socket, request, deadline);
}

}  // namespace crashpad::handler
