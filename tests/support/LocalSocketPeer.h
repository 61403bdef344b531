#pragma once

// tests/peers/local_socket_peer.py, listening on or connected to a local
// socket path, driven through its standard input and output.
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

inline std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

inline std::string bytesOfHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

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
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            auto line = _process.readLine(left);
            if (!line) {
                return std::nullopt;
            }
            if (line->compare(0, prefix.size(), prefix) == 0) {
                return line;
            }
        }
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
