#pragma once

#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// nginx on an ephemeral loopback port (a socket bound here and handed to it),
// in a temporary folder of its own, over TLS when given a certificate and
// plain HTTP otherwise. It serves the files under root(); beside them:
//
//   PUT /upload/<name>   stores the body as uploads()/<name> (201)
//   GET /redirect        302 to /target
//
// Every request is logged twice: as a text line (method, URI, status, then
// the request's Content-Disposition, Content-Type and Content-Length as nginx
// escapes them, "\x22" for a quote) and as an entry naming its connection
// and its time.
// Extra lines go inside the server block, and into the http block when
// given:
//
//     testsupport::NginxServer nginx(serverCertificate, "location /slow/ { limit_rate 100k; }");
//     nginx.write("file.bin", content);
//     query->setUrl(nginx.url("/file.bin"));
//
// Throws std::runtime_error when nginx does not start.
class NginxServer {
public:
    // One request as the connection log has it.
    struct AccessEntry {
        // nginx's serial number of the connection ($connection) and the
        // number of this request on it ($connection_requests).
        std::uint64_t connection = 0;
        std::uint64_t request = 0;
        int status = 0;
        std::string method;
        // $request_uri: path and query as sent.
        std::string uri;
        // $msec: when the request ended, in seconds since the epoch.
        double time = 0;
    };

    explicit NginxServer(std::optional<TestCertificate> certificate = std::nullopt,
                         const std::string& extraServerLines = "", const std::string& httpDirectives = "");
    // Stops as stop() does.
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::uint16_t port() const { return _port; }
    // "https://host:port" followed by the path ("http" without TLS).
    std::string url(const std::string& path, const std::string& host = "localhost") const;
    const std::string& root() const { return _root; }
    std::string uploads() const { return _root + "/upload"; }
    // Writes a file under root() and returns its path.
    std::string write(const std::string& relative, const std::string& content) const;
    // The request lines logged so far (nginx writes each when its request
    // ends).
    std::vector<std::string> accessLog() const;
    // The same requests with their connections.
    std::vector<AccessEntry> accessEntries() const;
    // Waits until at least count requests are logged.
    std::vector<AccessEntry> waitForAccessEntries(std::size_t count,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The error log, for a failing test's message.
    std::string errorLog() const;
    // Fast shutdown: connections still open are cut; waits for nginx to end.
    void stop();

private:
    TempDir _folder;
    std::string _root;
    bool _tls = false;
    std::uint16_t _port = 0;
    std::unique_ptr<Subprocess> _process;
};

}  // namespace testsupport
