#pragma once

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// squid as an HTTP proxy on an ephemeral loopback port, in a temporary folder
// of its own, caching nothing. With users it demands basic authentication
// and lets through only requests that give one of them; without, it serves
// every loopback client. The hosts are names it resolves to 127.0.0.1
// itself, for clients that leave loopback addresses and "localhost" out of
// proxying (Qt does): a client asks for "https://<host>:<port>/" and squid
// connects to 127.0.0.1.
//
//     testsupport::SquidProxy squid({{"alice", "secret"}}, {"peer.test"});
//     // proxy 127.0.0.1:squid.port()
//
// Throws std::runtime_error when squid does not start.
class SquidProxy {
public:
    explicit SquidProxy(const std::map<std::string, std::string>& users = {},
                        const std::vector<std::string>& hosts = {});
    // Stops squid and waits for it to end.
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    std::uint16_t port() const { return _port; }
    // squid's native access log lines so far: time, elapsed, client,
    // code/status, bytes, method, URL, user, ...
    std::vector<std::string> accessLog() const;

private:
    bool start(const std::map<std::string, std::string>& users, const std::vector<std::string>& hosts);

    TempDir _folder;
    std::uint16_t _port = 0;
    std::unique_ptr<Subprocess> _process;
};

}  // namespace testsupport
