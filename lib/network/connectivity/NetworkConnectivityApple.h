#pragma once

#include "network/connectivity/NetworkConnectivity.h"

#include <cstdint>
#include <memory>

namespace macos {
class IKeychain;
class INetworkReachability;
class IRunLoop;
}  // namespace macos

namespace network {

// The system's HTTPS proxy with the keychain's credentials for it, read once
// at construction, and the reachability of the IPv4 any-address, followed
// on the run loop for the object's life.
class NetworkConnectivityApple : public NetworkConnectivity {
public:
    // The reachability target may be empty: the network then counts as
    // reachable. Its changes arrive on the loop, which must outlive the
    // object; the object must go on the loop's thread.
    NetworkConnectivityApple(const macos::IKeychain& keychain,
                             std::unique_ptr<macos::INetworkReachability> reachability, macos::IRunLoop& loop);
    ~NetworkConnectivityApple() override;

    void SetAutomaticProxyEnabled(bool enable) override;
    URL GetConfiguredProxyForURL(const std::string& url) override;

protected:
    bool IsNetworkReachableImpl() override;

private:
    void DetectProxy(const macos::IKeychain& keychain);
    void DetectReachability(macos::IRunLoop& loop);
    void TakeFlags(std::uint32_t flags);

    std::atomic<bool> _reachable{true};
    std::unique_ptr<macos::INetworkReachability> _reachability;
    std::string _systemProxyHost;
    std::uint16_t _systemProxyPort = 0;
};

}  // namespace network
