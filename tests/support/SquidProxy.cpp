/*
 * Starts squid with a configuration written for the one object and waits until its log says it
 * accepts connections. The constructor opens the folder to squid's user and writes the password
 * files once; start() then picks a port, writes the hosts and configuration files and launches the
 * process, and may be repeated with the same passwords. Everything squid reads or writes by
 * configuration lies in _folder, so that folder must outlive the process.
 */
#include "support/SquidProxy.h"

#include "support/LoopbackPort.h"
#include "support/RunProgram.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// Runs a password tool to its end and throws on any result but 0. The message names the tool only,
// not the command, which can hold a password.
void run(const std::vector<std::string>& command, const std::string& input, const char* what) {
    if (runProgram(command, RunOptions{input, "", true}, nullptr) != 0) {
        throw std::runtime_error(std::string(what) + " failed for squid's users");
    }
}

// Readable by squid's helpers, which run as squid's own user.
void shareReading(const std::string& file) {
    fs::permissions(file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace

// The empty braces are the digest users: with this constructor squid offers Basic or, without
// users, no authentication.
SquidProxy::SquidProxy(const std::map<std::string, std::string>& users, const std::vector<std::string>& hosts)
    : SquidProxy(Options{users, {}, hosts}) {}

SquidProxy::SquidProxy(const Options& options) {
    // squid's helpers and its logs run as its own user, which must reach the
    // folder.
    fs::permissions(_folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(_folder.file("run"));
    // squid creates its pid file and logs in here under its own user, so the folder must be
    // writable for others too.
    fs::permissions(_folder.file("run"), fs::perms::all);
    writePasswords(options);
    // Each attempt takes a port anew, since another process may bind the port between its choice
    // and squid's start. After five failures the last attempt's cache log becomes the error text.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(options)) {
            return;
        }
    }
    throw std::runtime_error("squid did not start: " + readFile(_folder.file("run/cache.log")));
}

void SquidProxy::writePasswords(const Options& options) const {
    if (!options.basicUsers.empty()) {
        const std::string passwords = _folder.file("passwd");
        for (const auto& [user, password] : options.basicUsers) {
            std::vector<std::string> command{"/usr/bin/htpasswd", "-b"};
            // -c creates the file and would empty an existing one, so it goes with the first user
            // only: for alice and bob, alice's call has -c and bob's adds a line.
            if (!fs::exists(passwords)) {
                command.push_back("-c");
            }
            command.insert(command.end(), {passwords, user, password});
            run(command, "", "htpasswd");
        }
        shareReading(passwords);
    }
    if (!options.digestUsers.empty()) {
        const std::string passwords = _folder.file("digest");
        for (const auto& [user, password] : options.digestUsers) {
            // htdigest asks for the password twice, on the terminal when
            // there is one: in a session of its own it reads its input.
            std::vector<std::string> command{"/usr/bin/setsid", "-w", "/usr/bin/htdigest"};
            if (!fs::exists(passwords)) {
                command.push_back("-c");
            }
            command.insert(command.end(), {passwords, kRealm, user});
            run(command, password + "\n" + password + "\n", "htdigest");
        }
        shareReading(passwords);
    }
}

// One attempt: true leaves a listening squid in _process and its port in _port, false leaves
// _process empty.
bool SquidProxy::start(const Options& options) {
    _port = freeLoopbackPort();
    const std::string dir = _folder.path();
    std::string hostsText;
    for (const std::string& host : options.hosts) {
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
    if (options.basicUsers.empty() && options.digestUsers.empty()) {
        config << "http_access allow loopback\n";
    } else {
        if (!options.basicUsers.empty()) {
            config << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << dir << "/passwd\n"
                   << "auth_param basic realm " << kRealm << "\n";
        }
        if (!options.digestUsers.empty()) {
            // -c: the file holds htdigest's hashes, not passwords.
            config << "auth_param digest program /usr/lib/squid/digest_file_auth -c " << dir << "/digest\n"
                   << "auth_param digest realm " << kRealm << "\n";
        }
        // squid takes the first http_access line that matches, and a line matches only when all
        // its names do. So a client must be on loopback and authenticated, and the final deny
        // catches the rest.
        config << "acl authenticated proxy_auth REQUIRED\n"
               << "http_access allow loopback authenticated\n";
    }
    config << "http_access deny all\n";
    const std::string configFile = _folder.write("squid.conf", config.str());
    const std::string cacheLog = dir + "/run/cache.log";
    // The wait below searches the whole log, so text left by an earlier attempt must not count for
    // this one.
    fs::remove(cacheLog);
    // In the foreground; what it says goes to its cache log only, so nothing
    // waits on a pipe nobody reads.
    _process = std::make_unique<Subprocess>(std::vector<std::string>{"/usr/sbin/squid", "-N", "-f", configFile});
    if (!_process->waitForFileText(cacheLog, "Accepting HTTP Socket connections", std::chrono::seconds(30))) {
        // Destroying the Subprocess kills and reaps this squid before the next attempt writes its
        // files.
        _process.reset();
        return false;
    }
    return true;
}

SquidProxy::~SquidProxy() {
    // SIGTERM comes first here, where the Subprocess destructor alone would kill at once. _process
    // is declared after _folder and so is destroyed before it.
    if (_process) {
        _process->stop();
    }
}

std::vector<std::string> SquidProxy::accessLog() const {
    return readLines(_folder.file("run/access.log"));
}

}  // namespace testsupport
