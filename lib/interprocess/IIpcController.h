#pragma once

#include "common/helper/ApplicationType.h"
#include "common/helper/Observable.h"
#include "common/helper/Stoppable.h"

#include <functional>
#include <string>

namespace interprocess {

// What a client of a process's IPC controller hears from it. Every payload is
// the JSON text of one IPC message; messages arrive on the IPC delivery
// thread.
class IIpcControllerClient {
public:
    virtual ~IIpcControllerClient() = default;

    virtual void onIpcClientListening(const std::string& /*ownAddress*/) {}
    virtual void onIpcClientConnected(const std::string& /*peerAddress*/) {}
    virtual void onIpcClientDisconnected(const std::string& /*peerAddress*/) {}
    virtual void onIpcClientMessageReceived(const helper::ApplicationType& /*sender*/,
                                            const std::string& /*payload*/) {}
    virtual void onIpcClientSynchronousMessageReceived(const helper::ApplicationType& sender,
                                                       const std::string& payload) {
        onIpcClientMessageReceived(sender, payload);
    }
};

// A process's hub for its messages to and from the other processes of the
// installation, addressed by role name.
class IIpcController : public common::Observable<IIpcControllerClient>, public common::Stoppable {
public:
    ~IIpcController() override = default;

    // Opens the process's own queue and listens; false when that fails.
    virtual bool start() = 0;
    // Hands the payload on, or keeps it until the role connects; false only
    // for an empty payload.
    virtual bool send(const helper::ApplicationType& role, const std::string& payload) = 0;
    // The callback gets true when the peer is known or accepted.
    virtual void connectToService(const std::string& address, std::function<void(bool)> callback = [](bool) {}) = 0;
    // Forgets the peer of that role and its pending messages.
    virtual void disconnectApplication(const helper::ApplicationType& role) = 0;
    // Sends and waits on the calling thread until the peer has the message,
    // up to the transport's limit.
    virtual bool synchronousSend(const helper::ApplicationType& role, const std::string& payload) = 0;
    virtual void disconnect() = 0;
};

}  // namespace interprocess
