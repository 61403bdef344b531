#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>

namespace network {

// The broadcast point between the sockets of one connectivity object and
// whoever acts on all of them at once. Both signals are thread-safe.
class SocketSignals {
public:
    // The proxy authentication scheme a tunnel has just chosen.
    enum ProxyAuthenticationMethod {
        OtherAuthentication = 0,
        BasicAuthentication = 1,
        DigestAuthentication = 2,
    };

    // Each socket keeps the connection as a scoped connection, so its slot
    // goes with it.
    boost::signals2::connection ConnectForceCloseSocketsSignal(std::function<void()>&& slot);
    boost::signals2::connection ConnectProxyAuthenticationMethodSignal(
        std::function<void(ProxyAuthenticationMethod)>&& slot);

    // Closes every socket connected to it; slots run on the calling thread,
    // which must be the one that runs the sockets' event loop.
    void ForceCloseSockets();
    void ProxyAuthenticationMethodChosen(ProxyAuthenticationMethod method);

private:
    boost::signals2::signal<void(ProxyAuthenticationMethod)> _proxyAuthenticationMethod;
    boost::signals2::signal<void()> _forceCloseSockets;
};

}  // namespace network
