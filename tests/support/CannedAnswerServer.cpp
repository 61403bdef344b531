/*
 * Serves one connection at a time from a background thread. The constructor has the socket
 * listening and the wake pipe open before it starts the thread; the destructor wakes the thread,
 * joins it and only then closes the descriptors. The waits for a client and for its data both go
 * through readable(), so one wake byte ends either. The answer is the only state that changes
 * while the thread runs, and _mutex guards it.
 */
#include "support/CannedAnswerServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

CannedAnswerServer::CannedAnswerServer(std::string answer) : _answer(std::move(answer)) {
    _listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the kernel pick a free one; getsockname then reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (_listening < 0 || ::bind(_listening, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(_listening, 8) != 0 || ::getsockname(_listening, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(_wake, O_CLOEXEC) != 0) {
        throw std::runtime_error("the canned answer server cannot listen");
    }
    _port = ntohs(address.sin_port);
    _thread = std::thread(&CannedAnswerServer::serve, this);
}

CannedAnswerServer::~CannedAnswerServer() {
    // Nobody reads this byte, so the pipe stays readable and ends first the inner loop of serve()
    // and then the outer one.
    const char stop = 0;
    (void)!::write(_wake[1], &stop, 1);
    _thread.join();
    ::close(_wake[0]);
    ::close(_wake[1]);
    ::close(_listening);
}

void CannedAnswerServer::setAnswer(std::string answer) {
    std::lock_guard<std::mutex> lock(_mutex);
    _answer = std::move(answer);
}

bool CannedAnswerServer::readable(int fd, int milliseconds) const {
    pollfd watched[2] = {{fd, POLLIN, 0}, {_wake[0], POLLIN, 0}};
    return ::poll(watched, 2, milliseconds) > 0 && (watched[1].revents & POLLIN) == 0;
}

void CannedAnswerServer::serve() {
    while (readable(_listening, -1)) {
        const int fd = ::accept4(_listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::string answer;
        {
            // Copied so that a slow client does not keep setAnswer() waiting for the lock.
            std::lock_guard<std::mutex> lock(_mutex);
            answer = _answer;
        }
        std::size_t sent = 0;
        while (sent < answer.size()) {
            // Without MSG_NOSIGNAL a client that has already closed would end the whole test
            // program with SIGPIPE.
            const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        while (readable(fd, 10000) && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
        }
        ::close(fd);
    }
}

}  // namespace testsupport
