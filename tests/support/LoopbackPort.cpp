/*
 * Opens TCP sockets on loopback ports chosen by the kernel, either kept for the caller or closed
 * at once to learn a free number.
 */
#include "support/LoopbackPort.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

int bindLoopback(std::uint16_t& port, bool listen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The address still holds port 0, which makes bind pick a port; getsockname then overwrites it
    // with the real one, so it must come last.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (listen && ::listen(fd, 512) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot bind a loopback socket");
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::uint16_t freeLoopbackPort() {
    std::uint16_t port = 0;
    ::close(bindLoopback(port, false));
    return port;
}

}  // namespace testsupport
