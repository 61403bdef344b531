#pragma once

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// tinyproxy as an HTTP proxy on an ephemeral loopback port, in a temporary
// folder of its own, serving loopback clients. With a user it demands Basic
// authentication (its "BasicAuth"). It speaks HTTP/1.0 and closes the
// connection after each refusal: 407 without credentials, 401 for wrong
// ones.
//
// Throws std::runtime_error when tinyproxy does not start.
class TinyProxy {
public:
    explicit TinyProxy(const std::string& user = "", const std::string& password = "");
    // Stops tinyproxy and waits for it to end.
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    std::uint16_t port() const { return _port; }
    // The request lines it has received so far ("CONNECT host:port
    // HTTP/1.1", ...), from its log.
    std::vector<std::string> requests() const;

private:
    bool start(const std::string& user, const std::string& password);

    TempDir _folder;
    std::uint16_t _port = 0;
    std::unique_ptr<Subprocess> _process;
};

}  // namespace testsupport
