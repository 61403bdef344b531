/*
 * Hands out the process-wide credentials source as a shared pointer, so a caller's copy outlives a
 * later replacement.
 */
#include "macos/PeerCredentials.h"

#include "macos/Installed.h"

namespace macos {

IPeerCredentials::~IPeerCredentials() = default;

std::shared_ptr<IPeerCredentials> peerCredentials() {
    return Installed<IPeerCredentials>::get();
}

void setPeerCredentials(std::shared_ptr<IPeerCredentials> credentials) {
    Installed<IPeerCredentials>::set(std::move(credentials));
}

}  // namespace macos
