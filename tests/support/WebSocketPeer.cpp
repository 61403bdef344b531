/*
 * Controls a Python web-socket peer over its standard streams, one line per command or event. The
 * constructor blocks until the peer reports its port; afterwards the send methods write commands,
 * and next() and nextUpgrade() read what the peer reports. Payloads and header values travel as
 * hex, so line breaks or zero bytes in them cannot split a line.
 */
#include "support/WebSocketPeer.h"

#include "support/HexText.h"

#include <csignal>
#include <stdexcept>

namespace testsupport {

namespace {

std::vector<std::string> peerCommand(const std::optional<TestCertificate>& certificate, bool echo) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/websocket_peer.py"};
    if (certificate) {
        argv.insert(argv.end(), {"--cert", certificate->certificate, "--key", certificate->key});
    }
    if (echo) {
        argv.emplace_back("--echo");
    }
    return argv;
}

}  // namespace

WebSocketPeer::WebSocketPeer(const std::optional<TestCertificate>& certificate, bool echo)
    : _process(peerCommand(certificate, echo), {}, true) {
    const auto line = _process.readLineStartingWith("listening ", std::chrono::seconds(20));
    if (!line) {
        throw std::runtime_error("the web-socket peer did not start listening");
    }
    // The prefix "listening " is 10 characters long, so "listening 8080" gives port 8080.
    _port = static_cast<std::uint16_t>(std::stoi(line->substr(10)));
}

std::optional<std::string> WebSocketPeer::next(const std::string& prefix, std::chrono::milliseconds timeout) {
    return _process.readLineStartingWith(prefix, timeout);
}

std::optional<WebSocketPeer::Upgrade> WebSocketPeer::nextUpgrade(std::chrono::milliseconds timeout) {
    const auto connected = next("connected ", timeout);
    if (!connected) {
        return std::nullopt;
    }
    Upgrade upgrade{connected->substr(10), {}};
    for (;;) {
        // The timeout starts anew for each line, so the whole call can take longer than one
        // timeout.
        const auto line = _process.readLine(timeout);
        if (!line || *line == "headers-end") {
            return upgrade;
        }
        // "header NAME VALUE_HEX"
        const auto nameEnd = line->find(' ', 7);
        // "header " takes 7 characters: "header Host 6162" has its second space at 11, giving the
        // name Host and the value "ab". With no second space, the name runs to the end of the line
        // and the value is empty.
        upgrade.headers.emplace_back(line->substr(7, nameEnd - 7), nameEnd == std::string::npos
                                                                       ? std::string()
                                                                       : bytesOfHex(line->substr(nameEnd + 1)));
    }
}

void WebSocketPeer::sendText(const std::string& text) {
    command("send-text " + hexOf(text));
}

void WebSocketPeer::sendBinary(const std::string& bytes) {
    command("send-binary " + hexOf(bytes));
}

void WebSocketPeer::close(int code) {
    command("close " + std::to_string(code));
}

void WebSocketPeer::drop() {
    command("drop");
}

void WebSocketPeer::ping(const std::string& payload) {
    command("ping " + hexOf(payload));
}

void WebSocketPeer::kill() {
    _process.kill(SIGKILL);
    // Waits up to five seconds for the process to end, since SIGKILL takes effect asynchronously.
    _process.wait(std::chrono::seconds(5));
}

void WebSocketPeer::command(const std::string& line) {
    // The newline ends the command, so the line passed in must not contain one.
    if (!_process.writeInput(line + "\n")) {
        throw std::runtime_error("the web-socket peer has gone");
    }
}

}  // namespace testsupport
