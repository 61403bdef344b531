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
    // The texts of the frames the peer reports until a connection closes, in
    // order; those that came before the time ran out when none closed.
    std::vector<std::string> framesUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return framesUntil("closed", timeout);
    }
    // The texts of the frames the peer holds now: those it reported already
    // and those waiting on its connections at this moment, in order.
    std::vector<std::string> drain() {
        command("drain");
        return framesUntil("drained", std::chrono::seconds(10));
    }
    void kill() {
        _process.kill(SIGKILL);
        _process.wait(std::chrono::seconds(5));
    }

private:
    std::vector<std::string> framesUntil(const std::string& end, std::chrono::milliseconds timeout) {
        std::vector<std::string> texts;
        for (auto line = _process.readLine(timeout); line && line->rfind(end, 0) != 0;
             line = _process.readLine(timeout)) {
            if (line->rfind("frame ", 0) == 0) {
                texts.push_back(frameText(*line));
            }
        }
        return texts;
    }

    static std::vector<std::string> command(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/local_socket_peer.py"});
        return arguments;
    }

    Subprocess _process;
};

}  // namespace testsupport
