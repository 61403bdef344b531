#pragma once

#include "common/helper/ApplicationType.h"
#include "common/helper/Observable.h"
#include "common/helper/Stoppable.h"
#include "common/scheduler/ISteadyClock.h"

#include <functional>
#include <memory>
#include <string>

namespace common {
class ILogger;
class ITaskScheduler;
}  // namespace common

namespace interprocess {

class IMessageQueueFactory;

// What an IPC controller tells its clients. Every payload is the JSON text of
// one IPC message. Listening and connections are told at once, on the
// connection's task; disconnections and messages on a task of the
// controller's queue "IpcController"; synchronous messages at once, on the
// thread that delivered the frame.
class IIpcControllerClient {
public:
    virtual ~IIpcControllerClient() = default;

    virtual void onIpcClientListening(const std::string& /*address*/) {}
    virtual void onIpcClientConnected(const std::string& /*address*/) {}
    virtual void onIpcClientDisconnected(const std::string& /*address*/) {}
    virtual void onIpcClientMessageReceived(const helper::ApplicationType& /*sender*/, const std::string& /*payload*/) {
    }
    virtual void onIpcClientSynchronousMessageReceived(const helper::ApplicationType& sender,
                                                       const std::string& payload) {
        onIpcClientMessageReceived(sender, payload);
    }
};

// The process's hub for its IPC messages, addressed by the name of its role
// ("Attended", "AttendedUi", ...). It listens under that address, connects to
// named peers, keeps one transport per peer, and holds the messages for a
// role until a peer of that role is connected, delivering them in the order
// they were sent. Payloads are opaque texts. Everything runs on the task
// scheduler's thread.
class IIpcController : public common::Observable<IIpcControllerClient>, public common::Stoppable {
public:
    using Callback = std::function<void(bool)>;

    // Nothing is opened before start(). Every process of one installation
    // passes its installation id as the queue prefix.
    static std::unique_ptr<IIpcController> create(const std::string& ownAddress, const std::string& queuePrefix,
                                                  common::ITaskScheduler& scheduler,
                                                  std::unique_ptr<common::ILogger> logger);
    // The same on another clock and over other message queues (tests).
    static std::unique_ptr<IIpcController> create(const std::string& ownAddress, const std::string& queuePrefix,
                                                  common::ITaskScheduler& scheduler,
                                                  std::unique_ptr<common::ILogger> logger,
                                                  std::shared_ptr<common::ISteadyClock> clock,
                                                  std::shared_ptr<IMessageQueueFactory> queues);

    ~IIpcController() override = default;

    // Opens the own queue and listens; false when the data link cannot be
    // set up.
    virtual bool start() = 0;
    // Sends to the peer of the role, or keeps the payload until one is
    // connected. False only for an empty payload.
    virtual bool send(const helper::ApplicationType& role, const std::string& payload) = 0;
    // The callback hears true when the address is known already or the peer
    // accepted, false when it was unreachable, refused or did not answer.
    virtual void connectToService(
        const std::string& address, Callback callback = [](bool) {}) = 0;
    // Forgets the peer whose address is the role's name and drops the role's
    // waiting messages.
    virtual void disconnectApplication(const helper::ApplicationType& role) = 0;
    // Waits up to six seconds for the peer to echo the frame; false for an
    // empty payload or when no peer has exactly the role's name.
    virtual bool synchronousSend(const helper::ApplicationType& role, const std::string& payload) = 0;
    // Stops listening; the peers stay.
    virtual void disconnect() = 0;
};

}  // namespace interprocess
