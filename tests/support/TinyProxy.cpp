/*
 * Runs a tinyproxy process from a generated configuration and reads its log, both to learn when it
 * is ready and to report the requests it got. The constructor retries start() with a new port
 * until the log shows that connections are accepted. requests() parses that same log afresh on
 * each call.
 */
#include "support/TinyProxy.h"

#include "support/LoopbackPort.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr const char* kRequestMark = "]: Request (file descriptor ";

}  // namespace

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port found free can be taken by another process before tinyproxy binds it, hence
        // several attempts.
        if (start(user, password)) {
            return;
        }
    }
    throw std::runtime_error("tinyproxy did not start: " + readFile(_folder.file("tinyproxy.log")));
}

bool TinyProxy::start(const std::string& user, const std::string& password) {
    _port = freeLoopbackPort();
    const std::string log = _folder.file("tinyproxy.log");
    // A log left by a failed attempt could already hold the text awaited below and make this
    // attempt look ready.
    std::filesystem::remove(log);
    std::ostringstream config;
    config << "Port " << _port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nLogLevel Info\n"
           << "LogFile \"" << log << "\"\nPidFile \"" << _folder.file("tinyproxy.pid") << "\"\n"
           << "Allow 127.0.0.1\n";
    if (!user.empty()) {
        config << "BasicAuth " << user << " " << password << "\n";
    }
    const std::string configFile = _folder.write("tinyproxy.conf", config.str());
    // In the foreground (-d); it writes to its log only.
    _process = std::make_unique<Subprocess>(std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", configFile});
    if (!_process->waitForFileText(log, "Accepting connections", std::chrono::seconds(20))) {
        _process.reset();
        return false;
    }
    return true;
}

TinyProxy::~TinyProxy() {
    if (_process) {
        // Stopping comes before the members are destroyed, so the folder is still there while
        // tinyproxy shuts down.
        _process->stop();
    }
}

std::vector<std::string> TinyProxy::requests() const {
    std::vector<std::string> lines;
    for (const std::string& line : readLines(_folder.file("tinyproxy.log"))) {
        const std::size_t mark = line.find(kRequestMark);
        if (mark != std::string::npos) {
            const std::size_t request = line.find("): ", mark);
            if (request != std::string::npos) {
                // Skips the three characters "): ", so "]: Request (file descriptor 7): GET /
                // HTTP/1.0" yields "GET / HTTP/1.0".
                lines.push_back(line.substr(request + 3));
            }
        }
    }
    return lines;
}

}  // namespace testsupport
