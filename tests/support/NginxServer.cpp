#include "support/NginxServer.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// A loopback port that was free a moment ago; nginx binds it itself, so a
// start that loses the port to someone else is tried again on another.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound) {
        throw std::runtime_error("no free loopback port for nginx");
    }
    return ntohs(address.sin_port);
}

bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

NginxServer::NginxServer(const std::string& serverDirectives, const std::optional<Tls>& tls,
                         const std::string& httpDirectives) {
    std::filesystem::create_directories(root());
    std::filesystem::create_directories(_dir.file("temp"));
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(serverDirectives, tls, httpDirectives)) {
            return;
        }
    }
    throw std::runtime_error("nginx did not start: " + errorLog());
}

NginxServer::~NginxServer() = default;

bool NginxServer::start(const std::string& serverDirectives, const std::optional<Tls>& tls,
                        const std::string& httpDirectives) {
    _port = freePort();
    const std::string dir = _dir.path();
    std::ostringstream config;
    // One process in the foreground: nothing outlives the object.
    config << "daemon off;\nmaster_process off;\n";
    if (::geteuid() == 0) {
        config << "user root;\n";
    }
    config << "pid " << dir << "/nginx.pid;\n"
           << "error_log " << dir << "/error.log info;\n"
           << "events { worker_connections 256; }\n"
           << "http {\n"
           << "  default_type application/octet-stream;\n"
           << "  log_format quillon '$connection $connection_requests $status $request_method $request_uri';\n"
           << "  access_log " << dir << "/access.log quillon;\n"
           << "  client_body_temp_path " << dir << "/temp/body;\n"
           << "  proxy_temp_path " << dir << "/temp/proxy;\n"
           << "  fastcgi_temp_path " << dir << "/temp/fastcgi;\n"
           << "  uwsgi_temp_path " << dir << "/temp/uwsgi;\n"
           << "  scgi_temp_path " << dir << "/temp/scgi;\n"
           << httpDirectives << "\n"
           << "  server {\n"
           << "    listen 127.0.0.1:" << _port << (tls ? " ssl" : "") << ";\n"
           << "    root " << root() << ";\n";
    if (tls) {
        config << "    ssl_certificate " << tls->certificate << ";\n"
               << "    ssl_certificate_key " << tls->key << ";\n";
    }
    config << serverDirectives << "\n  }\n}\n";
    _dir.write("nginx.conf", config.str());

    _process = std::make_unique<Subprocess>(std::vector<std::string>{"/usr/sbin/nginx", "-p", dir, "-c",
                                                                     dir + "/nginx.conf", "-e", dir + "/error.log"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(_port)) {
            return true;
        }
        if (_process->wait(std::chrono::milliseconds(10))) {
            // It could not bind the port (or the configuration is wrong).
            _process.reset();
            return false;
        }
    }
    _process.reset();
    return false;
}

std::string NginxServer::write(const std::string& relative, const std::string& content) const {
    return _dir.write("root/" + relative, content);
}

std::vector<NginxServer::AccessEntry> NginxServer::accessLog() const {
    std::vector<AccessEntry> entries;
    std::istringstream lines(readFile(_dir.file("access.log")));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        AccessEntry entry;
        if (fields >> entry.connection >> entry.request >> entry.status >> entry.method >> entry.uri) {
            entries.push_back(entry);
        }
    }
    return entries;
}

std::vector<NginxServer::AccessEntry> NginxServer::waitForAccessLog(std::size_t count,
                                                                    std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<AccessEntry> entries = accessLog();
    while (entries.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        entries = accessLog();
    }
    return entries;
}

std::string NginxServer::errorLog() const {
    return readFile(_dir.file("error.log"));
}

}  // namespace testsupport
