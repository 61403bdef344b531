#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace macos {

// Who runs the other end of a connected local socket, as the Mac's
// getpeereid tells it (SO_PEERCRED here): the user of the process that
// connected to a listening socket, or that listened on the socket a client
// connected to, at the moment it did.
class IPeerCredentials {
public:
    // The Linux stand-in.
    static std::shared_ptr<IPeerCredentials> create();

    virtual ~IPeerCredentials();
    // The peer's user id; nothing when the descriptor is no connected local
    // socket.
    virtual std::optional<std::uint32_t> peerUserId(int socketDescriptor) const = 0;
    // The user this process acts as (its effective user id).
    virtual std::uint32_t ownUserId() const = 0;
};

// The process's credentials source: the Linux stand-in unless a test
// installed another (nullptr puts the stand-in back).
std::shared_ptr<IPeerCredentials> peerCredentials();
void setPeerCredentials(std::shared_ptr<IPeerCredentials> credentials);

}  // namespace macos
