#pragma once

#include "common/helper/Delegate.h"
#include "common/scheduler/ISteadyClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace common {
class ILogger;
class ITaskQueue;
}  // namespace common

namespace interprocess {

class IConnection;
class ITransport;

// The transport's user: its connection's events, with the transport in place
// of the connection, and every payload that arrived. Each call is made only
// while a delegate is set.
class ITransportDelegate {
public:
    virtual ~ITransportDelegate() = default;

    virtual void onTransportDisconnected(const ITransport& transport) = 0;
    virtual void onTransportConnecting(const ITransport& transport) const = 0;
    virtual void onTransportConnected(const ITransport& transport) = 0;
    virtual void onTransportDisconnecting(const ITransport& transport) const = 0;
    virtual void onTransportListening(const ITransport& transport) = 0;
    virtual void onTransportConnectRequest(const ITransport& transport, const std::string& name) = 0;
    virtual void onTransportDataReceived(const ITransport& transport, const std::string& payload) = 0;
    virtual void onTransportSynchronousDataReceived(const ITransport& transport, const std::string& payload) = 0;
};

// The delivery layer over one connection: every payload travels in a
// transport message with a fresh ten-character id, sent once, or kept and
// resent every second until acknowledged and given up after six seconds.
// Message ages are measured on the steady clock.
class ITransport : public common::Delegate<ITransportDelegate> {
public:
    enum class QOS : std::int32_t {
        // Sent once; the callback hears whether the connection took it.
        MostOnce = 0,
        // Resent every second until acknowledged; false after six seconds.
        LeastOnce = 1,
        // Not implemented: send throws std::logic_error.
        ExactlyOnce = 2,
    };
    using Callback = std::function<void(bool)>;

    // Becomes the connection's delegate and starts the resend timer on the
    // queue.
    static std::unique_ptr<ITransport> create(
        std::unique_ptr<IConnection> connection, std::unique_ptr<common::ITaskQueue> taskQueue,
        std::unique_ptr<common::ILogger> logger,
        std::shared_ptr<common::ISteadyClock> clock = common::ISteadyClock::system());

    ~ITransport() override = default;

    virtual void connect(const std::string& name, Callback callback) = 0;
    virtual void disconnect() = 0;
    virtual void listen() = 0;
    virtual void send(
        const std::string& json, QOS qos, Callback callback = [](bool) {}) = 0;
    // Never resent; blocks as long as the connection's synchronous send.
    virtual bool synchronousSend(const std::string& json) = 0;
    // As send(), unless the payload can never fit one frame to the peer:
    // then nothing is sent, the callback is never called, and the result is
    // false.
    virtual bool sendIfItFits(const std::string& json, QOS qos, Callback callback) = 0;
    virtual std::string getName() const = 0;
    virtual std::string getParticipantName() const = 0;
};

// "MostOnce", "LeastOnce", "ExactlyOnce"; "Unknown" for any other value.
const char* toString(ITransport::QOS qos);

}  // namespace interprocess
