#pragma once

#include "network/connectivity/SocketSignals.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace network {

class INetworkConnectivity;

// One HTTP authentication scheme towards a proxy. The tunnel keeps one per
// socket, feeds it the proxy's challenges and sends "Proxy-Authorization:
// <GetMethod()> <GetToken()>" while the token is not empty. Credentials come
// from the connectivity object, never from a challenge.
class INetworkAuthentication {
public:
    virtual ~INetworkAuthentication() = default;

    // The scheme as written in the header ("Basic", "Digest").
    virtual std::string GetMethod() const = 0;
    // The credentials after the scheme name; empty: nothing to send.
    virtual std::string GetToken() = 0;
    // The proxy's latest challenge: the header value after the scheme name.
    virtual void SetToken(const std::string& challenge) = 0;
    // After a 407: whether another request with credentials is worth sending.
    virtual bool CanContinue() = 0;
    // After a 403: whether the tunnel may start over.
    virtual bool TryReauthenticate() = 0;

    // "basic" or "digest" in any letter case; any other scheme gives nothing.
    // The URI is the target the Digest response is computed for.
    static std::unique_ptr<INetworkAuthentication> Create(const std::string& scheme,
                                                          std::shared_ptr<INetworkConnectivity> connectivity,
                                                          const std::string& uri);
    // The position of the offered name to use, Digest before Basic, letter
    // case aside; kNoScheme when none is supported.
    static std::size_t ChooseMostSecure(const std::vector<std::string>& names);
    // 1 for "Basic", 2 for "Digest", exact letters; 0 otherwise.
    static SocketSignals::ProxyAuthenticationMethod AuthMethodFromName(const std::string& name);

    static constexpr std::size_t kNoScheme = static_cast<std::size_t>(-1);
};

}  // namespace network
