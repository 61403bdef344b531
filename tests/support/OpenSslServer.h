#pragma once

#include "support/Subprocess.h"
#include "support/TestCertificates.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// `openssl s_server` on an ephemeral loopback port, serving the certificate
// (with the chain file, when given, sent after it), accepting one client
// after another until the object goes. Extra arguments are appended
// ("-tls1_1", "-cipher", ...). Throws std::runtime_error when it does not
// start listening.
class OpenSslServer {
public:
    explicit OpenSslServer(const TestCertificate& certificate, const std::string& chainFile = "",
                           const std::vector<std::string>& extra = {}, const std::string& address = "127.0.0.1");

    std::uint16_t port() const { return _port; }
    // The next line the server writes (its session reports, what clients
    // sent); nothing when none comes in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) { return _process->readLine(timeout); }
    // Without -www: the bytes go to the client connected now, as they are
    // (an HTTP answer, for instance). False when the server has gone.
    bool send(const std::string& bytes) { return _process->writeInput(bytes); }
    // Skips the server's lines up to the first that begins with the prefix
    // (what the client sent, say "GET "); false when none comes in time.
    bool waitForLine(const std::string& prefix, std::chrono::milliseconds timeout);

private:
    std::unique_ptr<Subprocess> _process;
    std::uint16_t _port = 0;
};

}  // namespace testsupport
