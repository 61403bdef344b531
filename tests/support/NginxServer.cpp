/*
 * Runs nginx on a loopback port bound in advance and reads its log files back for the tests. The
 * constructor binds the port, writes a configuration around it, hands the listening socket to the
 * new process and returns once the pid file has appeared. From then on url() builds addresses from
 * the stored port and TLS flag, the log methods reread files in the temporary folder, and stop()
 * ends the process.
 */
#include "support/NginxServer.h"

#include "support/LoopbackPort.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace testsupport {


// _folder is declared ahead of _root in the class, so it already exists when _root takes its path
// here.
NginxServer::NginxServer(std::optional<TestCertificate> certificate, const std::string& extraServerLines,
                         const std::string& httpDirectives)
    : _root(_folder.file("www")), _tls(certificate.has_value()) {
    std::filesystem::create_directories(uploads());
    // Fills in _port, which the listen line below prints, so it has to come before the
    // configuration text.
    const int fd = bindLoopback(_port, true);
    const std::string dir = _folder.path();
    std::ostringstream config;
    // With daemon off nginx stays the process that Subprocess started, so waiting on or stopping
    // _process reaches the master itself.
    config << "daemon off;\nuser root;\nworker_processes 1;\npid " << dir << "/nginx.pid;\n"
           << "error_log " << dir << "/error.log notice;\n"
           << "events { worker_connections 256; }\n"
           << "http {\n"
           << "  log_format requests '$request_method $uri $status \"$http_content_disposition\" "
              "\"$content_type\" $content_length';\n"
           << "  access_log " << dir << "/access.log requests;\n"
           << "  log_format connections '$connection $connection_requests $status $request_method $request_uri $msec';\n"
           << "  access_log " << dir << "/connections.log connections;\n"
           << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
           << "  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
           << "  scgi_temp_path " << dir << "/scgi;\n"
           << "  types { text/html html; application/json json; }\n  default_type application/octet-stream;\n"
           << "  sendfile on;\n"
           << httpDirectives << "\n"
           << "  server {\n"
           // The address must be the inherited socket's, or nginx opens its own.
           << "    listen 127.0.0.1:" << _port << (_tls ? " ssl" : "") << ";\n"
           << "    root " << _root << ";\n";
    if (_tls) {
        config << "    ssl_certificate " << certificate->certificate << ";\n"
               << "    ssl_certificate_key " << certificate->key << ";\n";
    }
    config << "    location /upload/ { dav_methods PUT; create_full_put_path on; client_max_body_size 0; }\n"
           << "    location = /redirect { return 302 /target; }\n"
           << extraServerLines << "\n"
           << "  }\n}\n";
    const std::string configFile = _folder.write("nginx.conf", config.str());
    // nginx takes over listening sockets named in $NGINX (as on a binary
    // upgrade), so the port it serves is the one bound here.
    try {
        // The variable names descriptor 3, so the single entry in the descriptor list must reach
        // the child under that number.
        _process = std::make_unique<Subprocess>(
            std::vector<std::string>{"/usr/sbin/nginx", "-p", dir, "-c", configFile, "-e", dir + "/error.log"},
            std::vector<std::string>{"NGINX=3;"}, false, std::vector<int>{fd});
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(dir + "/nginx.pid")) {
        // wait() doubles as the pause between polls, and an nginx that exits early ends the loop
        // without using up the 20 seconds.
        if (std::chrono::steady_clock::now() > deadline || _process->wait(std::chrono::milliseconds(20))) {
            throw std::runtime_error("nginx did not start: " + readFile(dir + "/error.log"));
        }
    }
}

NginxServer::~NginxServer() {
    // Runs before the members are destroyed, so nginx is stopped while its folder still exists.
    stop();
}

std::string NginxServer::url(const std::string& path, const std::string& host) const {
    return std::string(_tls ? "https" : "http") + "://" + host + ":" + std::to_string(_port) + path;
}

std::string NginxServer::write(const std::string& relative, const std::string& content) const {
    return _folder.write("www/" + relative, content);
}

std::vector<std::string> NginxServer::accessLog() const {
    return readLines(_folder.file("access.log"));
}

std::vector<NginxServer::AccessEntry> NginxServer::accessEntries() const {
    std::vector<AccessEntry> entries;
    for (const std::string& line : readLines(_folder.file("connections.log"))) {
        std::istringstream fields(line);
        AccessEntry entry;
        // Fields are read in the order of the connections log format: "7 2 200 GET /a 12.5" is
        // request 2 on connection 7. A line lacking a field is dropped.
        if (fields >> entry.connection >> entry.request >> entry.status >> entry.method >> entry.uri >> entry.time) {
            entries.push_back(entry);
        }
    }
    return entries;
}

std::vector<NginxServer::AccessEntry> NginxServer::waitForAccessEntries(std::size_t count,
                                                                        std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<AccessEntry> entries = accessEntries();
    // On timeout the shorter list is returned, not an error, so callers check its size.
    while (entries.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        entries = accessEntries();
    }
    return entries;
}

std::string NginxServer::errorLog() const {
    return readFile(_folder.file("error.log"));
}

void NginxServer::stop() {
    if (!_process) {
        return;
    }
    // The master ends its worker before it ends itself.
    _process->stop();
    // An empty pointer marks the server as stopped, which makes a second call return early.
    _process.reset();
}

}  // namespace testsupport
