#include "support/SquidProxy.h"

#include "support/LoopbackPort.h"
#include "support/RunProgram.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// squid binds its port itself and takes no port 0: a port the system has
// just handed out and taken back, tried again with another should someone
// take it first.
std::uint16_t freeLoopbackPort() {
    std::uint16_t port = 0;
    ::close(bindLoopback(port, false));
    return port;
}

}  // namespace

SquidProxy::SquidProxy(const std::map<std::string, std::string>& users, const std::vector<std::string>& hosts) {
    // squid's helpers and its logs run as its own user, which must reach the
    // folder.
    fs::permissions(_folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(_folder.file("run"));
    fs::permissions(_folder.file("run"), fs::perms::all);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(users, hosts)) {
            return;
        }
    }
    throw std::runtime_error("squid did not start: " + readFile(_folder.file("run/cache.log")));
}

bool SquidProxy::start(const std::map<std::string, std::string>& users, const std::vector<std::string>& hosts) {
    _port = freeLoopbackPort();
    const std::string dir = _folder.path();
    std::string hostsText;
    for (const std::string& host : hosts) {
        hostsText += "127.0.0.1 " + host + "\n";
    }
    _folder.write("hosts", hostsText);
    std::ostringstream config;
    config << "http_port 127.0.0.1:" << _port << "\n"
           << "pid_filename " << dir << "/run/squid.pid\n"
           << "cache_log stdio:" << dir << "/run/cache.log\n"
           << "access_log stdio:" << dir << "/run/access.log\n"
           << "coredump_dir " << dir << "/run\n"
           << "hosts_file " << dir << "/hosts\n"
           << "cache deny all\ncache_mem 8 MB\nshutdown_lifetime 0 seconds\n"
           << "acl loopback src 127.0.0.1/32\n";
    if (users.empty()) {
        config << "http_access allow loopback\n";
    } else {
        const std::string passwords = dir + "/passwd";
        for (const auto& [user, password] : users) {
            std::vector<std::string> command{"/usr/bin/htpasswd", "-b"};
            if (!fs::exists(passwords)) {
                command.push_back("-c");
            }
            command.insert(command.end(), {passwords, user, password});
            if (runProgram(command, RunOptions{"", "", true}, nullptr) != 0) {
                throw std::runtime_error("htpasswd failed for squid's users");
            }
        }
        fs::permissions(passwords, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
        config << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << passwords << "\n"
               << "auth_param basic realm quillon-test\n"
               << "acl authenticated proxy_auth REQUIRED\n"
               << "http_access allow loopback authenticated\n";
    }
    config << "http_access deny all\n";
    const std::string configFile = _folder.write("squid.conf", config.str());
    const std::string cacheLog = dir + "/run/cache.log";
    fs::remove(cacheLog);
    // In the foreground; what it says goes to its cache log only, so nothing
    // waits on a pipe nobody reads.
    _process = std::make_unique<Subprocess>(std::vector<std::string>{"/usr/sbin/squid", "-N", "-f", configFile});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(cacheLog).find("Accepting HTTP Socket connections") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || _process->wait(std::chrono::milliseconds(50))) {
            _process.reset();
            return false;
        }
    }
    return true;
}

SquidProxy::~SquidProxy() {
    if (_process) {
        _process->stop();
    }
}

std::vector<std::string> SquidProxy::accessLog() const {
    return readLines(_folder.file("run/access.log"));
}

}  // namespace testsupport
