#pragma once

#include "common/helper/Delegate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace common {

// Callbacks of a backend connection.
class IConnectionDelegate {
public:
    // What a disconnect means. The controller tells the connection before
    // each disconnect; the connection hands the value back with it.
    enum class DisconnectReason : std::int32_t {
        Requested = 0,                  // a stop: no reconnect
        Reconnect = 1,                  // unexpected or a restart: reconnect after the back-off
        ProxyCredentialsRequested = 2,  // the attempt ended waiting for proxy credentials
    };

    virtual ~IConnectionDelegate() = default;

    // Empty strings and port 0 when the connection went through no proxy.
    virtual void onConnectionConnected(std::string proxyHost, unsigned short proxyPort, std::string proxyUser,
                                       std::string proxyPassword) = 0;
    virtual void onConnectionDisconnected(const DisconnectReason& reason) = 0;
    virtual void onConnectionMessageReceived(const std::vector<std::uint8_t>& message) = 0;
    // The proxy, as "host:port", wants credentials.
    virtual void onConnectionRequestProxyCredentials(const std::string& proxy) = 0;
};

// One link to the backend that the connection controller drives. Outcomes
// arrive later through the delegate.
class IConnection : public Delegate<IConnectionDelegate> {
public:
    using Headers = std::map<std::string, std::string>;

    ~IConnection() override = default;

    // The extra headers of the connection request.
    virtual Headers getConnectionHeaders() = 0;
    virtual void addToConnectionHeader(const std::string& name, const std::string& value) = 0;
    virtual void clearConnectionHeader() = 0;
    // Starts one attempt.
    virtual void connect(const std::string& url) = 0;
    // Closes the connection; a disconnect callback follows.
    virtual void disconnect() = 0;
    // callback(true) once the message went out whole, callback(false) otherwise.
    virtual void send(const std::vector<std::uint8_t>& message, std::function<void(bool)> callback) = 0;
    virtual void setProxyUserPass(const std::wstring& user, const std::wstring& password) = 0;
    // The reason that the following disconnect callbacks carry.
    virtual void setDisconnectReason(IConnectionDelegate::DisconnectReason reason) = 0;
};

}  // namespace common
