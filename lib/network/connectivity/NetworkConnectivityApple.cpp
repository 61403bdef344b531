/*
 * Reads the system's proxy settings and the matching keychain credentials once, in the
 * constructor, then keeps a reachability flag up to date from run loop callbacks. Proxy changes
 * after construction are not picked up. The credentials go in through the base class's setter, so
 * a later SetProxyCredentials replaces them.
 */
#include "network/connectivity/NetworkConnectivityApple.h"

#include "macos/Keychain.h"
#include "macos/NetworkReachability.h"
#include "macos/RunLoop.h"
#include "macos/SystemProxies.h"

#include <vector>

namespace network {

std::shared_ptr<INetworkConnectivity> INetworkConnectivity::Create() {
    // Needed only while the constructor runs, which keeps no reference to it, so it may go at the
    // end of this function.
    const std::unique_ptr<macos::IKeychain> keychain = macos::IKeychain::create();
    return std::make_shared<NetworkConnectivityApple>(*keychain, macos::INetworkReachability::createForAnyAddress(),
                                                      macos::IRunLoop::main());
}

NetworkConnectivityApple::NetworkConnectivityApple(const macos::IKeychain& keychain,
                                                   std::unique_ptr<macos::INetworkReachability> reachability,
                                                   macos::IRunLoop& loop)
    : _reachability(std::move(reachability)) {
    DetectProxy(keychain);
    DetectReachability(loop);
}

NetworkConnectivityApple::~NetworkConnectivityApple() {
    if (_reachability) {
        // The scheduled callback holds a bare this, so it has to come off the loop before the
        // members go.
        _reachability->unscheduleFromRunLoop();
    }
}

void NetworkConnectivityApple::SetAutomaticProxyEnabled(bool) {}

URL NetworkConnectivityApple::GetConfiguredProxyForURL(const std::string&) {
    URL proxy;
    // Host and port are written only during construction, so they are read without the lock.
    proxy.host = _systemProxyHost;
    proxy.port = _systemProxyPort;
    return proxy;
}

bool NetworkConnectivityApple::IsNetworkReachableImpl() {
    return _reachable;
}

// Only the HTTPS proxy counts; the plain-HTTP entries, automatic
// configuration and the exceptions are not consulted.
void NetworkConnectivityApple::DetectProxy(const macos::IKeychain& keychain) {
    const std::optional<macos::SystemProxies> proxies = macos::copySystemProxies();
    if (!proxies) {
        return;
    }
    const long long enable = proxies->https.enable.value_or(0);
    _systemProxyHost = proxies->https.host.value_or("");
    const long long port = proxies->https.port.value_or(0);
    // Checked before the cast, which would wrap: 70000 would become 4464. A port out of range
    // counts as 0.
    _systemProxyPort = port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    if (enable == 0) {
        _systemProxyHost.clear();
        _systemProxyPort = 0;
        SetProxyCredentials("", "");
        return;
    }
    std::vector<macos::InternetPasswordAttributes> items;
    if (keychain.findInternetPasswordAttributes(macos::KeychainProtocol::HTTPSProxy, items) !=
        macos::KeychainStatus::Success) {
        return;
    }
    for (const auto& item : items) {
        if (item.server != _systemProxyHost) {
            continue;
        }
        std::string password;
        if (keychain.findInternetPassword(_systemProxyHost, item.account, 0, macos::KeychainProtocol::HTTPSProxy,
                                          password) != macos::KeychainStatus::Success) {
            // The user name and password kept so far belong together; this
            // item's account must not be paired with them.
            return;
        }
        // The loop goes on, so with several items for this host the last one read wins.
        SetProxyCredentials(item.account, password);
    }
}

void NetworkConnectivityApple::DetectReachability(macos::IRunLoop& loop) {
    if (!_reachability) {
        return;
    }
    std::uint32_t flags = 0;
    // If the flags cannot be read, the initial true stands until the first callback.
    if (_reachability->getFlags(flags)) {
        TakeFlags(flags);
    }
    _reachability->scheduleWithRunLoop(loop, [this](std::uint32_t changed) { TakeFlags(changed); });
}

void NetworkConnectivityApple::TakeFlags(std::uint32_t flags) {
    // Both must hold: a network that is reachable but still requires a connection to be set up
    // counts as unreachable.
    _reachable = (flags & macos::kReachabilityFlagsReachable) != 0 &&
                 (flags & macos::kReachabilityFlagsConnectionRequired) == 0;
}

}  // namespace network
