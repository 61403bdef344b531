#pragma once

#include "macos/PeerCredentials.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace testsupport {

// Peers that run as whoever the test says: every connected socket's peer
// has the scripted user (the process's own unless set), and the process acts
// as its own user unless set. Install it with macos::setPeerCredentials or
// ScopedInstall<macos::IPeerCredentials>.
class ScriptedPeerCredentials final : public macos::IPeerCredentials {
public:
    std::optional<std::uint32_t> peerUserId(int socketDescriptor) const override {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_asked;
        if (socketDescriptor < 0) {
            return std::nullopt;
        }
        if (_peerSet) {
            return _peer;
        }
        return ownUserIdLocked();
    }
    std::uint32_t ownUserId() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return ownUserIdLocked();
    }

    // Nothing: the system cannot tell.
    void setPeer(std::optional<std::uint32_t> uid) {
        std::lock_guard<std::mutex> lock(_mutex);
        _peer = uid;
        _peerSet = true;
    }
    void setOwn(std::uint32_t uid) {
        std::lock_guard<std::mutex> lock(_mutex);
        _own = uid;
    }
    int asked() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _asked;
    }

private:
    std::uint32_t ownUserIdLocked() const { return _own.value_or(_system->ownUserId()); }

    mutable std::mutex _mutex;
    std::shared_ptr<macos::IPeerCredentials> _system = macos::IPeerCredentials::create();
    std::optional<std::uint32_t> _peer;
    bool _peerSet = false;
    std::optional<std::uint32_t> _own;
    mutable int _asked = 0;
};

}  // namespace testsupport
