/*
 * Starts openssl s_server through Subprocess and learns its port from the program's own output.
 * The constructor reads lines until the one announcing the listening address, and waitForLine()
 * goes on consuming the same output from there.
 */
#include "support/OpenSslServer.h"

#include <stdexcept>

namespace testsupport {

OpenSslServer::OpenSslServer(const TestCertificate& certificate, const std::string& chainFile,
                             const std::vector<std::string>& extra, const std::string& address) {
    // Port 0 lets the system choose. An IPv6 address needs brackets: "::1" becomes "[::1]:0".
    const std::string accept = address.find(':') != std::string::npos ? "[" + address + "]:0" : address + ":0";
    std::vector<std::string> argv{"/usr/bin/openssl", "s_server", "-accept", accept, "-cert", certificate.certificate,
                                  "-key", certificate.key};
    if (!chainFile.empty()) {
        argv.insert(argv.end(), {"-cert_chain", chainFile});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Its input stays open: at the end of its input s_server would stop
    // serving the client.
    _process = std::make_unique<Subprocess>(argv, std::vector<std::string>{}, true);
    for (;;) {
        const auto line = _process->readLine(std::chrono::seconds(20));
        if (!line) {
            throw std::runtime_error("openssl s_server did not start listening");
        }
        // The text after the last colon is the port, so the colons of an IPv6 address do no harm.
        if (line->rfind("ACCEPT ", 0) == 0) {
            _port = static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
            return;
        }
    }
}

bool OpenSslServer::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    return _process->readLineStartingWith(prefix, timeout).has_value();
}

}  // namespace testsupport
