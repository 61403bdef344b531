#pragma once

#include "common/helper/Actor.h"
#include "common/helper/CallbackGuard.h"
#include "interprocess/connection/IConnection.h"
#include "interprocess/datalink/IAsynchronousDataLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace common {
class ILogger;
class ITaskQueue;
}  // namespace common

namespace interprocess {

// The connection's state machine: init, connecting, connected, disconnecting
// and listening, each a state function of the actor.
class Connection final : public IConnection, private IAsynchronousDataLinkClient {
public:
    struct RequestConnect {
        std::string name;
        Completion completion;
    };
    struct RequestListen {};
    struct RequestDisconnect {};
    struct RequestSend {
        std::string data;
        Completion completion;
        // The Data command that carries it, written when it was asked for.
        std::string command;
    };
    struct RequestSendSync {
        std::string data;
    };
    struct Timer {};

    // An empty participant makes a listener or outgoing connection (first
    // state init, not reported), any other a per-peer one (first state
    // connected).
    Connection(std::shared_ptr<IAsynchronousDataLink> dataLink, common::ITaskScheduler& scheduler,
               const std::string& participant, std::shared_ptr<common::ISteadyClock> clock);
    // Sends nothing to the peer and tells nobody; completions of requests
    // still queued are never called.
    ~Connection() override;

    void connect(const std::string& name, Completion completion) override;
    void disconnect() override;
    void listen() override;
    void send(const std::string& data, Completion completion) override;
    bool synchronousSend(const std::string& data) override;
    bool sendIfItFits(const std::string& data, Completion completion) override;
    std::string getName() const override;
    std::string getParticipantName() const override;

private:
    using Actor = common::Actor<Connection>;

    void onAsynchronousDataLinkMessageReceived(std::string from, bool toListener, protocol::Root root) override;
    void onAsynchronousDataLinkSynchronousMessageReceived(std::string from, bool toListener,
                                                          protocol::Root root) override;
    // Whether a frame with these fields is this connection's.
    bool shouldHandleThisMessage(const std::string& from, bool toListener) const;

    // Every completion the states call is callable: an empty one does nothing.
    static Completion callable(Completion completion);
    void startTimer();
    void setParticipant(const std::string& participant);
    void setAsListener();
    std::int64_t wholeSeconds() const;

    // Sends a command through the data link. The result reaches onResult
    // only while the connection exists.
    void sendCommand(const std::string& to, const protocol::Command& command, SendOptions options, Completion onResult);
    // The same for a command already written.
    void sendText(const std::string& to, const std::string& text, SendOptions options, Completion onResult);
    void requestSend(const std::string& data, std::string command, Completion completion);
    // A state switch asked for by a send's result: taken only when the
    // state that made the send was still current then (no switch pending)
    // and no other switch was asked for since, so a late result never moves
    // a connection that has already moved on.
    template <typename... Arguments>
    void becameUnlessMoved(std::uint64_t state, Arguments... arguments);
    // What a send takes along for becameUnlessMoved: the switches asked for
    // so far, or, while a switch is pending, a value the count never reaches.
    std::uint64_t currentState() const;
    template <typename State, typename... Arguments>
    void became(State state, Arguments... arguments);

    void onInit(Actor& actor, bool notify);
    void onConnecting(Actor& actor, Completion completion);
    void onConnected(Actor& actor);
    void onDisconnecting(Actor& actor);
    void onListening(Actor& actor);

    void onConnectedTimer();
    // Leaves connected after a failure (a send that did not go out, a peer
    // that stopped answering): the peer hears it at once, so that it
    // reconnects instead of waiting for its ping time-out.
    void dropConnection();
    // A Data command no state takes: its message is lost, and said so.
    void logLostData(const protocol::Data& data, const std::string& from, const char* why) const;

    std::shared_ptr<IAsynchronousDataLink> _dataLink;
    std::unique_ptr<common::ITaskQueue> _timerQueue;
    std::unique_ptr<common::ILogger> _logger;
    std::shared_ptr<common::ISteadyClock> _clock;
    // Held weakly by the callbacks of queued sends, which may outlive the
    // connection on the shared data link's queue.
    common::OwnerGuard<Connection> _lifetime;
    std::string _participant;
    bool _listener = false;
    std::int64_t _lastPingSeconds = 0;
    bool _pongReceived = true;
    bool _timerRunning = true;
    std::uint64_t _connectingTicks = 0;
    std::uint64_t _connectedTicks = 0;
    std::uint64_t _disconnectingTicks = 0;
    // The peer accepted and the switch to connected has not run yet: data it
    // sends meanwhile waits here for the switch.
    bool _accepted = false;
    std::vector<protocol::Data> _early;
    // The peer of the connection's last time connected, for the lines about
    // its late data.
    std::string _formerParticipant;
    // State switches asked for, and those that have run.
    std::uint64_t _switches = 0;
    std::uint64_t _entered = 0;
    // Last: goes first, dropping what is still queued for it.
    Actor _actor;
};

}  // namespace interprocess
