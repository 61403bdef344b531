#pragma once

#include "common/scheduler/TaskBatch.h"
#include "interprocess/IIpcController.h"
#include "interprocess/datalink/IAsynchronousDataLink.h"
#include "interprocess/transport/ITransport.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace common {
class ITaskQueue;
}  // namespace common

namespace interprocess {

class IAsynchronousDataLink;

class IpcController final : public IIpcController, private ITransportDelegate, private IAsynchronousDataLinkClient {
public:
    IpcController(const std::string& ownAddress, const std::string& queuePrefix, common::ITaskScheduler& scheduler,
                  std::unique_ptr<common::ILogger> logger, std::shared_ptr<common::ISteadyClock> clock,
                  std::shared_ptr<IMessageQueueFactory> queues);
    // Stops; messages still waiting are logged as lost.
    ~IpcController() override;

    bool start() override;
    bool send(const helper::ApplicationType& role, const std::string& payload) override;
    void connectToService(const std::string& address, Callback callback) override;
    void disconnectApplication(const helper::ApplicationType& role) override;
    bool synchronousSend(const helper::ApplicationType& role, const std::string& payload) override;
    void disconnect() override;
    bool stop() override;

private:
    // One peer's transport. Serials tell a transport from a later one under
    // the same address.
    struct Peer {
        std::unique_ptr<ITransport> transport;
        std::uint64_t serial = 0;
        bool connected = false;
        // Its connection reported the loss; the entry waits for its removal.
        bool gone = false;
    };
    using Peers = std::map<std::string, Peer>;

    struct Outgoing {
        std::string payload;
        // Sends of it that failed.
        int failures = 0;
    };
    // The messages of a role handed to a transport together, their results
    // still to come, in the order sent. The next go out once all are in, so
    // a failure never lets a later message overtake it: the one that failed
    // and those behind it wait again, in order.
    struct InFlight {
        std::uint64_t serial = 0;
        std::deque<Outgoing> messages;
        // One of them did not go out; those after it were not tried.
        bool failed = false;
        std::deque<Outgoing> again;
    };

    void onTransportDisconnected(const ITransport& transport) override;
    void onTransportConnecting(const ITransport& transport) const override;
    void onTransportConnected(const ITransport& transport) override;
    void onTransportDisconnecting(const ITransport& transport) const override;
    void onTransportListening(const ITransport& transport) override;
    void onTransportConnectRequest(const ITransport& transport, const std::string& name) override;
    void onTransportDataReceived(const ITransport& transport, const std::string& payload) override;
    void onTransportSynchronousDataReceived(const ITransport& transport, const std::string& payload) override;

    // Every frame that reaches the process, to find those no connection
    // takes.
    void onAsynchronousDataLinkMessageReceived(std::string from, bool toListener, protocol::Root root) override;
    void onAsynchronousDataLinkSynchronousMessageReceived(std::string from, bool toListener,
                                                          protocol::Root root) override;
    // A frame from a peer that no connection has (its connection here was
    // dropped and it does not know): a message in it is lost, and the peer
    // is asked to close, so that it connects anew at once.
    void checkTaken(const std::string& from, bool toListener, const protocol::Root& root);

    std::unique_ptr<ITransport> makeTransport(const std::string& participant, const std::string& queueName);
    // Enters a transport under the address; a transport it replaces goes
    // without a notification.
    Peer& enter(const std::string& address, std::unique_ptr<ITransport> transport);
    // Removes the entry. With `requeue` the message it had in flight waits
    // again, first in line.
    void remove(Peers::iterator peer, bool requeue);
    // Removes a peer whose connection was lost and tells the clients.
    void forget(Peers::iterator peer);
    Peers::iterator findByTransport(const ITransport& transport);
    // The connected peer that messages for the role go to: the role's name
    // itself, else its name with a session suffix.
    Peers::iterator findConnected(const helper::ApplicationType& role);
    // Hands the role's waiting messages to its connected peer, as many as
    // its queue has room for, unless some are in flight.
    void sendNext(const helper::ApplicationType& role);
    // How many messages may go to the peer's queue now, leaving room for the
    // keep-alive.
    std::size_t roomAt(const std::string& address) const;
    // Tries the role's waiting messages again a moment from now, each time
    // a little later while the peer's queue stays full.
    void waitForRoom(const helper::ApplicationType& role);
    void onSent(const helper::ApplicationType& role, std::uint64_t serial, bool sent);
    // Puts messages back at the head of the role's queue, in their order.
    void requeue(const helper::ApplicationType& role, std::deque<Outgoing> messages);
    // Tells the clients every message received and not yet told, in order.
    void deliverReceived();
    void logLost(const helper::ApplicationType& role, const std::string& payload, const char* why) const;
    // Tells the peer at the address, a moment from now, that its connection
    // was dropped here, and again until the close request goes in, unless
    // it has a connection here again by then.
    void retellDropped(const std::string& address, int told);

    std::string _queuePrefix;
    std::string _ownAddress;
    common::ITaskScheduler& _scheduler;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    std::unique_ptr<common::ILogger> _logger;
    std::shared_ptr<common::ISteadyClock> _clock;
    std::shared_ptr<IMessageQueueFactory> _queues;
    std::unique_ptr<ITransport> _listener;
    std::shared_ptr<IAsynchronousDataLink> _dataLink;
    Peers _transports;
    std::map<helper::ApplicationType, std::deque<Outgoing>> _pending;
    std::map<helper::ApplicationType, InFlight> _inFlight;
    // Roles whose next message a task is about to hand on.
    std::set<helper::ApplicationType> _sendScheduled;
    // Roles whose messages wait for room in their peer's queue: the delay of
    // the next try, at first one tick of the scheduler, and the tries so far.
    struct RoomWait {
        std::int64_t delayMs = 10;
        int tries = 0;
    };
    std::map<helper::ApplicationType, RoomWait> _roomWaits;
    std::uint64_t _nextSerial = 1;
    // Messages received and not yet handed to the clients, by arrival; all
    // that wait are told in one task.
    std::deque<std::pair<helper::ApplicationType, std::string>> _undelivered;
    common::TaskBatch _deliveries;
    // When each peer without a connection was last asked to close.
    std::map<std::string, common::ISteadyClock::TimePoint> _closeRequested;
};

}  // namespace interprocess
