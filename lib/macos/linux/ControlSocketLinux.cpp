#include "macos/ControlSocket.h"

#include "macos/ControlCommands.h"
#include "macos/FileContent.h"
#include "macos/PeerCredentials.h"
#include "macos/PrivateFolder.h"
#include "macos/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace macos {

namespace {

constexpr std::size_t kLineLimit = 1 << 20;

std::atomic<bool>& enabled() {
    static std::atomic<bool> value{false};
    return value;
}

bool fail(std::string* problem, const std::string& why) {
    if (problem != nullptr) {
        *problem = why + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    }
    return false;
}

// The serving thread's wake-up, shared with the blocks on the main loop: a
// block that finishes after the socket has gone finds it closed.
class Waker {
public:
    explicit Waker(int fd) : _fd(fd) {}
    ~Waker() { close(); }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    int fd() const { return _fd; }
    void wake() {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_fd >= 0) {
            const std::uint64_t one = 1;
            // A full counter already means a pending wake-up.
            [[maybe_unused]] const ssize_t written = ::write(_fd, &one, sizeof(one));
        }
    }
    void drain() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(_fd, &count, sizeof(count));
    }
    void close() {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

private:
    std::mutex _mutex;
    int _fd;
};

// An answer slot that a block on the main loop fills, even after the socket
// has gone.
struct PendingAnswer {
    std::mutex mutex;
    std::optional<std::string> answer;
};

// Each client has at most one command on the main loop at a time, and its
// next line waits for that answer; the other clients are served meanwhile,
// so a command that opens a modal session (its loop runs nested until the
// user answers) can be answered from a second connection.
class UnixControlSocket final : public IControlSocket {
public:
    UnixControlSocket(std::string folder, std::string path, int listening, int wake)
        : _folder(std::move(folder)),
          _path(std::move(path)),
          _listening(listening),
          _waker(std::make_shared<Waker>(wake)) {
        _thread = std::thread([this] { serve(); });
    }

    ~UnixControlSocket() override {
        _stopping = true;
        _waker->wake();
        _thread.join();
        for (const Client& client : _clients) {
            ::close(client.fd);
        }
        ::close(_listening);
        _waker->close();
        ::unlink(_path.c_str());
        ::rmdir(_folder.c_str());
    }

    const std::string& path() const override { return _path; }

private:
    struct Client {
        int fd;
        std::string buffer;
        std::shared_ptr<PendingAnswer> pending;
    };

    void serve() {
        while (!_stopping) {
            std::vector<pollfd> watched{{_listening, POLLIN, 0}, {_waker->fd(), POLLIN, 0}};
            for (const Client& client : _clients) {
                // A client waiting for its answer is not read meanwhile.
                watched.push_back({client.fd, static_cast<short>(client.pending ? 0 : POLLIN), 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (_stopping) {
                return;
            }
            if ((watched[1].revents & POLLIN) != 0) {
                _waker->drain();
            }
            if ((watched[0].revents & POLLIN) != 0) {
                accept();
            }
            // Clients accepted just now are watched from the next round.
            std::vector<Client> kept;
            for (std::size_t index = 2; index < watched.size(); ++index) {
                Client& client = _clients[index - 2];
                if (serveClient(client, watched[index].revents)) {
                    kept.push_back(std::move(client));
                } else {
                    ::close(client.fd);
                }
            }
            for (std::size_t index = watched.size() - 2; index < _clients.size(); ++index) {
                kept.push_back(std::move(_clients[index]));
            }
            _clients = std::move(kept);
        }
    }

    void accept() {
        const int fd = ::accept4(_listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const std::shared_ptr<IPeerCredentials> credentials = peerCredentials();
        if (credentials->peerUserId(fd) != credentials->ownUserId()) {
            ::close(fd);
            return;
        }
        _clients.push_back(Client{fd, std::string(), nullptr});
    }

    // False when the client has gone, sent a line beyond the limit or cannot
    // take its answer.
    bool serveClient(Client& client, short events) {
        if (client.pending) {
            std::optional<std::string> answer;
            {
                std::lock_guard<std::mutex> lock(client.pending->mutex);
                answer = std::move(client.pending->answer);
            }
            if (!answer) {
                return (events & (POLLHUP | POLLERR)) == 0;
            }
            client.pending.reset();
            if (!sendAll(client.fd, *answer + "\n")) {
                return false;
            }
        } else if (events != 0) {
            char data[4096];
            const ssize_t n = ::recv(client.fd, data, sizeof(data), 0);
            if (n < 0 && errno == EINTR) {
                return true;
            }
            if (n <= 0) {
                return false;
            }
            client.buffer.append(data, static_cast<std::size_t>(n));
        }
        const std::size_t end = client.buffer.find('\n');
        if (end != std::string::npos) {
            client.pending = runOnMainLoop(client.buffer.substr(0, end));
            client.buffer.erase(0, end + 1);
        }
        return client.buffer.size() <= kLineLimit;
    }

    // The windows and centres belong to the main thread.
    std::shared_ptr<PendingAnswer> runOnMainLoop(const std::string& line) {
        auto pending = std::make_shared<PendingAnswer>();
        IRunLoop::main().post([pending, line, waker = _waker] {
            std::string answer = performControlCommand(line);
            {
                std::lock_guard<std::mutex> lock(pending->mutex);
                pending->answer = std::move(answer);
            }
            waker->wake();
        });
        return pending;
    }

    std::string _folder;
    std::string _path;
    int _listening;
    std::shared_ptr<Waker> _waker;
    std::atomic<bool> _stopping{false};
    std::vector<Client> _clients;  // the serving thread's alone
    std::thread _thread;
};

}  // namespace

std::string controlSocketPath(const std::string& folder, const std::string& name) {
    return folder + "/" + name + ".control/socket";
}

std::unique_ptr<IControlSocket> IControlSocket::open(const std::string& folder, const std::string& name,
                                                     std::string* problem) {
    errno = 0;
    if (!controlSocketEnabled()) {
        fail(problem, "the stand-in settings do not enable the control socket");
        return nullptr;
    }
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        fail(problem, "a control socket needs a folder and a plain name");
        return nullptr;
    }
    const std::string privateFolder = folder + "/" + name + ".control";
    const std::string path = controlSocketPath(folder, name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        fail(problem, "the path " + path + " is too long for a socket");
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (!makePrivateFolder(privateFolder, problem)) {
        return nullptr;
    }
    // What is left from an earlier run is ours to replace.
    ::unlink(path.c_str());
    errno = 0;
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listening < 0 || wake < 0 ||
        ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listening, 8) != 0) {
        fail(problem, "cannot listen on " + path);
        if (listening >= 0) {
            ::close(listening);
        }
        if (wake >= 0) {
            ::close(wake);
        }
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::make_unique<UnixControlSocket>(privateFolder, path, listening, wake);
}

void setControlSocketEnabled(bool on) {
    enabled() = on;
}

bool controlSocketEnabled() {
    return enabled();
}

}  // namespace macos
