#include "support/StreamPeer.h"

#include <stdexcept>

namespace testsupport {

StreamPeer::StreamPeer(const std::vector<std::string>& steps, const std::optional<Tls>& tls,
                       const std::string& address, Serving serving) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/stream_peer.py", "--listen",
                                  address};
    if (tls) {
        argv.insert(argv.end(), {"--cert", tls->certificate, "--key", tls->key});
    }
    if (serving == Serving::Concurrently) {
        argv.push_back("--concurrent");
    }
    argv.insert(argv.end(), steps.begin(), steps.end());
    _process = std::make_unique<Subprocess>(argv);
    const auto line = _process->readLine(std::chrono::seconds(20));
    if (!line || line->rfind("PORT ", 0) != 0) {
        throw std::runtime_error("stream peer did not start listening");
    }
    _port = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
}

}  // namespace testsupport
