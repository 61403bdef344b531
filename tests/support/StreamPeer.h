#pragma once

#include "support/Subprocess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// tests/peers/stream_peer.py: a TCP server, or a TLS one with a certificate
// and key, on an ephemeral port, running the script of steps on each
// connection ("send:100", "recv:10", "waitclose", "silent", ...; see the
// script). Its report lines ("ACCEPTED", "RECEIVED ...", "DONE") are read
// with readLine, the requests of its "request" steps also with readRequest.
// Killed when the object goes.
class StreamPeer {
public:
    struct Tls {
        std::string certificate;
        std::string key;
    };
    enum class Serving {
        // One connection after another.
        OneAtATime,
        // Each connection on a thread of its own from its accept on.
        Concurrently,
    };

    // One HTTP request as a "request" step reports it.
    struct Request {
        // The report lines before it ("ACCEPTED" for a new connection).
        std::vector<std::string> before;
        std::string line;
        // "Name: value", as received.
        std::vector<std::string> headers;
        std::string body;

        // The value of the first header of that name, letter case aside;
        // nothing when there is none.
        std::optional<std::string> header(const std::string& name) const;
    };

    // A port other than 0 is taken as it is: only for a peer inside a
    // network namespace of the test's own.
    explicit StreamPeer(const std::vector<std::string>& steps, const std::optional<Tls>& tls = std::nullopt,
                        const std::string& address = "127.0.0.1", Serving serving = Serving::OneAtATime,
                        std::uint16_t port = 0);

    std::uint16_t port() const { return _port; }
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return _process->readLine(timeout);
    }
    // The next request; nothing when the connection ended first or none
    // came in time.
    std::optional<Request> readRequest(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::unique_ptr<Subprocess> _process;
    std::uint16_t _port = 0;
};

}  // namespace testsupport
