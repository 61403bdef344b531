#pragma once

#include "common/helper/Delegate.h"
#include "common/scheduler/ISteadyClock.h"

#include <functional>
#include <memory>
#include <string>

namespace common {
class ITaskScheduler;
}  // namespace common

namespace interprocess {

class IAsynchronousDataLink;
class IConnection;

// What a connection reports. Each call is made only while a delegate is set.
class IConnectionDelegate {
public:
    virtual ~IConnectionDelegate() = default;

    // The connection went back to init; getParticipantName() still names the
    // peer that went during this call.
    virtual void onConnectionDisconnected(const IConnection& connection) = 0;
    virtual void onConnectionConnecting(const IConnection& connection) const = 0;
    virtual void onConnectionConnected(const IConnection& connection) = 0;
    virtual void onConnectionDisconnecting(const IConnection& connection) const = 0;
    virtual void onConnectionListening(const IConnection& connection) = 0;
    // The listener was asked for a connection by `name`. The delegate makes
    // the per-peer connection now; the listener then accepts.
    virtual void onConnectionConnectRequest(const IConnection& connection, const std::string& name) = 0;
    virtual void onConnectionDataReceived(const IConnection& connection, const std::string& data) = 0;
    // From a synchronous frame, already acknowledged; called at once, on the
    // thread that delivered the frame, whatever the connection's state.
    virtual void onConnectionSynchronousDataReceived(const IConnection& connection, const std::string& data) = 0;
};

// One end of a conversation with another process over the process's data
// link: a handshake that binds it to one peer address, pings that notice a
// peer that went away, an orderly close, and the carriage of texts both
// ways. A listener answers the handshakes that reach the process; an
// outgoing connection performs one; a per-peer connection is made connected
// for a peer the listener accepted.
//
// Every operation runs on the scheduler's thread. Time-outs are counted in
// ticks of a 100 ms timer; the ping time-out is measured on the steady clock.
class IConnection : public common::Delegate<IConnectionDelegate> {
public:
    using Completion = std::function<void(bool)>;

    // A listener or an outgoing connection: starts in init.
    static std::unique_ptr<IConnection> create(
        std::shared_ptr<IAsynchronousDataLink> dataLink, common::ITaskScheduler& scheduler,
        std::shared_ptr<common::ISteadyClock> clock = common::ISteadyClock::system());
    // A per-peer connection for `participant`: starts connected.
    static std::unique_ptr<IConnection> create(
        std::shared_ptr<IAsynchronousDataLink> dataLink, common::ITaskScheduler& scheduler,
        const std::string& participant, std::shared_ptr<common::ISteadyClock> clock = common::ISteadyClock::system());

    ~IConnection() override = default;

    // Handshake with the listener of `name`. The completion hears true when
    // it accepted, false when it refused, did not answer in time or could
    // not be reached; it is never called unless the connection is in init.
    virtual void connect(const std::string& name, Completion completion) = 0;
    virtual void disconnect() = 0;
    virtual void listen() = 0;
    // The completion hears whether the data went out; false at once unless
    // connected.
    virtual void send(
        const std::string& data, Completion completion = [](bool) {}) = 0;
    // Sends and waits up to six seconds for the peer's data link to echo the
    // frame; false at once unless connected.
    virtual bool synchronousSend(const std::string& data) = 0;
    // As send(), unless the data can never fit one frame to the peer: then
    // nothing is sent, the completion is never called, and the result is
    // false.
    virtual bool sendIfItFits(const std::string& data, Completion completion) = 0;
    // The process's own address.
    virtual std::string getName() const = 0;
    // The peer's address; empty while there is none.
    virtual std::string getParticipantName() const = 0;
};

}  // namespace interprocess
