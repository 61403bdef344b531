#pragma once

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// nginx on an ephemeral loopback port, plain or TLS, in a folder of its own
// (configuration, document root, logs, temporary files), one process that
// is stopped when the object goes. The caller gives the directives of the
// server block (locations and the like) and, when needed, more directives
// for the http block; files to serve go under root().
//
//     NginxServer nginx("location = /hello { return 200 \"hi\"; }");
//     // http://127.0.0.1:<nginx.port()>/hello
//     for (const auto& entry : nginx.accessLog()) ... entry.connection ...
//
// Throws std::runtime_error when nginx does not start serving.
class NginxServer {
public:
    struct Tls {
        std::string certificate;
        std::string key;
    };

    // One line of the access log.
    struct AccessEntry {
        // nginx's serial number of the connection ($connection) and the
        // number of this request on it ($connection_requests).
        std::uint64_t connection = 0;
        std::uint64_t request = 0;
        int status = 0;
        std::string method;
        // $request_uri: path and query as sent.
        std::string uri;
    };

    explicit NginxServer(const std::string& serverDirectives, const std::optional<Tls>& tls = std::nullopt,
                         const std::string& httpDirectives = "");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::uint16_t port() const { return _port; }
    // The document root.
    std::string root() const { return _dir.file("root"); }
    // Writes a file under the document root; returns its path.
    std::string write(const std::string& relative, const std::string& content) const;
    // The access log so far (nginx writes each line when its request ends).
    std::vector<AccessEntry> accessLog() const;
    // Waits until the access log holds at least count entries.
    std::vector<AccessEntry> waitForAccessLog(std::size_t count,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The error log, for a failing test's message.
    std::string errorLog() const;

private:
    bool start(const std::string& serverDirectives, const std::optional<Tls>& tls, const std::string& httpDirectives);

    TempDir _dir;
    std::unique_ptr<Subprocess> _process;
    std::uint16_t _port = 0;
};

}  // namespace testsupport
