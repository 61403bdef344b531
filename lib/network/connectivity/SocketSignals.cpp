/*
 * Connects slots to two Boost signals and emits them; an emission calls the slots in turn before
 * it returns, and does nothing without any. Dropping the returned connection does not disconnect
 * the slot.
 */
#include "network/connectivity/SocketSignals.h"

namespace network {

boost::signals2::connection SocketSignals::ConnectForceCloseSocketsSignal(std::function<void()>&& slot) {
    return _forceCloseSockets.connect(std::move(slot));
}

boost::signals2::connection SocketSignals::ConnectProxyAuthenticationMethodSignal(
    std::function<void(ProxyAuthenticationMethod)>&& slot) {
    return _proxyAuthenticationMethod.connect(std::move(slot));
}

void SocketSignals::ForceCloseSockets() {
    _forceCloseSockets();
}

void SocketSignals::ProxyAuthenticationMethodChosen(ProxyAuthenticationMethod method) {
    _proxyAuthenticationMethod(method);
}

}  // namespace network
