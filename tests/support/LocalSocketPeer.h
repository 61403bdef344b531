#pragma once

// tests/peers/local_socket_peer.py, listening on or connected to a local
// socket path, driven through its standard input and output.
#include "support/HexText.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The text of the peer's event line "frame N FRAME_HEX TEXT_HEX".
inline std::string frameText(const std::string& line) {
    return bytesOfHex(line.substr(line.rfind(' ') + 1));
}

class SocketPeer {
public:
    explicit SocketPeer(const std::vector<std::string>& arguments) : _process(command(arguments), {}, true) {}

    // The next event line that starts with the prefix; the lines before it
    // are skipped. Nothing when the time runs out.
    std::optional<std::string> next(const std::string& prefix,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return _process.readLineStartingWith(prefix, timeout);
    }
    void command(const std::string& line) { ASSERT_TRUE(_process.writeInput(line + "\n")); }
    // The UTF-8 text as one frame, in pieces of `chunk` bytes `pauseMs` apart.
    void send(const std::string& text, int chunk = 0, int pauseMs = 0) {
        command("send " + hexOf(text) +
                (chunk > 0 ? " " + std::to_string(chunk) + " " + std::to_string(pauseMs) : ""));
        ASSERT_TRUE(next("sent"));
    }
    void kill() {
        _process.kill(SIGKILL);
        _process.wait(std::chrono::seconds(5));
    }

private:
    static std::vector<std::string> command(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/local_socket_peer.py"});
        return arguments;
    }

    Subprocess _process;
};

}  // namespace testsupport
