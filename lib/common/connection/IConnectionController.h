#pragma once

#include "common/connection/IConnectionControllerDelegate.h"
#include "common/helper/Delegate.h"
#include "common/helper/Stoppable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace common {

// The reconnecting connection to the backend over a web socket. The process
// skeleton creates it and hands it, owned, to the role's application, which
// becomes its delegate. Requests only queue work and may come from any
// thread; the outcome reaches the delegate.
class IConnectionController : public Delegate<IConnectionControllerDelegate>, public Stoppable {
public:
    enum class State : std::int32_t {
        Disconnected = 0,
        Connecting = 1,
        Connected = 2,
        Disconnecting = 3,
        Restarting = 4,
        Stopping = 5,
        Stopped = 6,
    };

    enum class Event : std::int32_t {
        Start = 0,
        Stop = 1,
        Restart = 2,
        Connected = 3,
        Disconnected = 4,
        MessageReceive = 5,
        MessageSend = 6,
    };

    ~IConnectionController() override = default;

    // Connects to the URL; later reconnects reuse it.
    virtual void requestStart(const std::string& url) = 0;
    virtual void requestStop() = 0;
    // Reconnects: an open connection is closed first; a pending or waiting
    // attempt (after new proxy credentials, during the back-off) starts
    // again at once with the stored URL.
    virtual void requestRestart() = 0;
    // The callback gets true when the message went out whole, false when it
    // did not or there was no connection to send it on.
    virtual void requestSendMessage(const std::vector<std::uint8_t>& message, std::function<void(bool)> callback) = 0;
    virtual void setProxyUserPass(const std::wstring& user, const std::wstring& password) = 0;
    virtual void addToConnectionHeader(const std::string& name, const std::string& value) = 0;
    virtual void clearConnectionHeader() = 0;
    // The session over the connection is up: the back-off starts from its
    // shortest delay again.
    virtual void sessionEstablished() = 0;
};

}  // namespace common
