#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common {

// What the owner of a backend connection controller hears from it.
class IConnectionControllerDelegate {
public:
    virtual ~IConnectionControllerDelegate() = default;

    // The connection is open; the four values describe the proxy it went
    // through (empty strings and port 0 without one).
    virtual void onConnectionControllerConnected(std::string proxyHost, unsigned short proxyPort,
                                                 std::string proxyUser, std::string proxyPassword) = 0;
    // True when a new attempt follows after the back-off; false after a stop
    // or any disconnect that is not reconnected.
    virtual void onConnectionControllerDisconnected(bool reconnecting) = 0;
    virtual void onConnectionControllerMessageReceived(const std::vector<std::uint8_t>& message) = 0;
    // The proxy ("host:port") wants credentials. The owner hands them in
    // with setProxyUserPass and then asks for requestRestart().
    virtual void onConnectionControllerRequestProxyCredentials(const std::string& proxy) = 0;
};

}  // namespace common
