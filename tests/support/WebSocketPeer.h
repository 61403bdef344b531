#pragma once

#include "support/Subprocess.h"
#include "support/TestCertificates.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// tests/peers/websocket_peer.py on an ephemeral loopback port: wss with a
// certificate, ws without. It reports what its clients do as lines (see the
// peer) and takes commands for its newest connection.
//
//     testsupport::WebSocketPeer peer(serverCertificate);
//     socket->open("wss://localhost:" + std::to_string(peer.port()) + "/path");
//     auto line = peer.next("connected");      // "connected /path"
//     peer.sendText("hello");
//
// With echo it sends every message back as it came.
//
// Throws std::runtime_error when it does not start listening.
class WebSocketPeer {
public:
    explicit WebSocketPeer(const std::optional<TestCertificate>& certificate = std::nullopt, bool echo = false);

    std::uint16_t port() const { return _port; }
    // The next report that begins with the prefix; the ones before it are
    // skipped. Nothing when none comes in time.
    std::optional<std::string> next(const std::string& prefix,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next connection's upgrade request: its path and its headers, as
    // name and value, in the order sent.
    struct Upgrade {
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    std::optional<Upgrade> nextUpgrade(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void sendText(const std::string& text);
    void sendBinary(const std::string& bytes);
    void close(int code);
    // Ends the newest connection's TCP connection without a close frame, as
    // a lost link does; the peer goes on listening.
    void drop();
    // Its pong is reported as "pong PAYLOAD_HEX".
    void ping(const std::string& payload);
    void kill();

private:
    void command(const std::string& line);

    Subprocess _process;
    std::uint16_t _port = 0;
};

}  // namespace testsupport
