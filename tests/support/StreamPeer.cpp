/*
 * Starts a Python script as the peer and turns its output lines into a port and into parsed HTTP
 * requests. The first line must give the port; later lines are consumed in order by readLine and
 * readRequest alike, so a line taken by one is gone for the other.
 */
#include "support/StreamPeer.h"

#include <strings.h>

#include <stdexcept>

namespace testsupport {

StreamPeer::StreamPeer(const std::vector<std::string>& steps, const std::optional<Tls>& tls,
                       const std::string& address, Serving serving, std::uint16_t port) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/stream_peer.py", "--listen",
                                  address, "--port", std::to_string(port)};
    if (tls) {
        argv.insert(argv.end(), {"--cert", tls->certificate, "--key", tls->key});
    }
    if (port != 0) {
        argv.insert(argv.end(), {"--port", std::to_string(port)});
    }
    if (serving == Serving::Concurrently) {
        argv.push_back("--concurrent");
    }
    // The steps follow all the options, in the order given.
    argv.insert(argv.end(), steps.begin(), steps.end());
    _process = std::make_unique<Subprocess>(argv);
    const auto line = _process->readLine(std::chrono::seconds(20));
    // Nothing within 20 seconds, an early end or another first line all count as failure. From
    // "PORT 40123" the number starts at index 5.
    if (!line || line->rfind("PORT ", 0) != 0) {
        throw std::runtime_error("stream peer did not start listening");
    }
    _port = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
}

std::optional<StreamPeer::Request> StreamPeer::readRequest(std::chrono::milliseconds timeout) {
    // One deadline for the whole call: report lines that arrive before the request do not extend
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Request request;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto line = _process->readLine(left);
        if (!line || *line == "REQUEST NONE") {
            return std::nullopt;
        }
        if (line->rfind("REQUEST ", 0) != 0) {
            request.before.push_back(*line);
            continue;
        }
        // "REQUEST <request line> | <header line> | ... | BODY <body>"
        const std::string text = line->substr(8);
        const std::string separator = " | ";
        // For "GET / HTTP/1.1 | Host: a | BODY hi" this is 24, the separator before BODY. The loop
        // takes 0 to 14 as the request line and 17 to 24 as a header, then stops as start is 27.
        // The body begins at 24 + 3 + 5 = 32, and separators inside it are not split.
        const std::size_t body = text.rfind(separator + "BODY ");
        std::size_t start = 0;
        for (std::size_t end = text.find(separator); start <= body; end = text.find(separator, start)) {
            const std::string part = text.substr(start, end - start);
            if (start == 0) {
                request.line = part;
            } else {
                request.headers.push_back(part);
            }
            start = end + separator.size();
        }
        request.body = text.substr(body + separator.size() + 5);
        return request;
    }
}

std::optional<std::string> StreamPeer::Request::header(const std::string& name) const {
    for (const std::string& header : headers) {
        // The colon must follow the name directly, so "Content" does not match "Content-Length:
        // 3". The size check comes first to keep the index in range.
        if (header.size() > name.size() && header[name.size()] == ':' &&
            ::strncasecmp(header.c_str(), name.c_str(), name.size()) == 0) {
            const std::size_t value = header.find_first_not_of(' ', name.size() + 1);
            // A header with nothing but spaces after its colon gives an empty string, which
            // callers can tell from a missing header.
            return value == std::string::npos ? std::string() : header.substr(value);
        }
    }
    return std::nullopt;
}

}  // namespace testsupport
