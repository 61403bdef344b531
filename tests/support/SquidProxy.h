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
// of its own, caching nothing. With users it demands authentication, Basic
// (basic_ncsa_auth, passwords made by htpasswd) or Digest (digest_file_auth,
// passwords made by htdigest) or both, offering Basic first, and lets
// through only requests that give one of them; without, it serves every
// loopback client. Both schemes have the realm kRealm. The hosts are names
// it resolves to 127.0.0.1 itself, for clients that leave loopback addresses
// and "localhost" out of proxying (Qt does), or that must name a target
// other than the proxy: a client asks for "https://<host>:<port>/" or
// CONNECT <host>:<port> and squid connects to 127.0.0.1.
//
//     testsupport::SquidProxy squid({{"alice", "secret"}}, {"peer.test"});
//     // proxy 127.0.0.1:squid.port()
//
// Throws std::runtime_error when squid does not start.
class SquidProxy {
public:
    struct Options {
        std::map<std::string, std::string> basicUsers;
        std::map<std::string, std::string> digestUsers;
        std::vector<std::string> hosts;
    };

    static constexpr const char* kRealm = "quillon-test";

    // Basic users only.
    explicit SquidProxy(const std::map<std::string, std::string>& users = {},
                        const std::vector<std::string>& hosts = {});
    explicit SquidProxy(const Options& options);
    // Stops squid and waits for it to end.
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    std::uint16_t port() const { return _port; }
    // squid's native access log lines so far: time, elapsed, client,
    // code/status, bytes, method, URL, user, ...
    std::vector<std::string> accessLog() const;

private:
    bool start(const Options& options);
    void writePasswords(const Options& options) const;

    TempDir _folder;
    std::uint16_t _port = 0;
    std::unique_ptr<Subprocess> _process;
};

}  // namespace testsupport
