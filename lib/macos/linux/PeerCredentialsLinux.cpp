/*
 * Tells which user is at the other end of a local socket, from the credentials the kernel
 * recorded, and which effective user this process runs as.
 */
#include "macos/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace macos {

namespace {

class SocketPeerCredentials final : public IPeerCredentials {
public:
    std::optional<std::uint32_t> peerUserId(int socketDescriptor) const override {
        ucred peer{};
        socklen_t length = sizeof(peer);
        // The call can succeed on a socket without a recorded peer; a pid of 0 then marks the user
        // id as meaningless.
        if (socketDescriptor < 0 ||
            ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            length != sizeof(peer) || peer.pid == 0) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(peer.uid);
    }

    std::uint32_t ownUserId() const override { return static_cast<std::uint32_t>(::geteuid()); }
};

}  // namespace

std::shared_ptr<IPeerCredentials> IPeerCredentials::create() {
    return std::make_shared<SocketPeerCredentials>();
}

}  // namespace macos
