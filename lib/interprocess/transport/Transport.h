/*
 * Adds ids, acknowledgement and resending on top of a single connection, which the transport owns
 * and listens to as its delegate. Both send() and sendIfItFits() go through sendMessage, which
 * picks the method for the QOS, and both of those end in handOver; synchronousSend goes to the
 * connection directly. The two data events meet in received(). Message, Ack and Root are the JSON
 * format shared with the peer, so a change to their Persist methods changes what the peer must
 * understand.
 */
#pragma once

#include "interprocess/connection/IConnection.h"
#include "interprocess/transport/ITransport.h"
#include "persistence/MemberVariable.h"

#include <list>
#include <memory>
#include <string>
#include <variant>

namespace interprocess {

// The delegate base is private: callers see an ITransport, and only the transport can register
// itself with the connection.
class Transport final : public ITransport, private IConnectionDelegate {
public:
    // One payload on its way; only the id and the payload travel.
    struct Message {
        std::string id;
        std::string json;
        // Stays on this side: called with true or false when the message is settled, and empty for
        // a synchronous send.
        Callback callback;
        // Steady-clock time of creation, which has no meaning in another process and is therefore
        // left out of Persist.
        common::ISteadyClock::TimePoint created;

        template <typename Archive>
        void Persist(Archive& archive) {
            archive& persistence::member_variable("id", &id) & persistence::member_variable("json", &json);
        }
    };
    // Names the message it settles by id alone; the payload is not repeated.
    struct Ack {
        std::string id;

        template <typename Archive>
        void Persist(Archive& archive) {
            archive& persistence::member_variable("id", &id);
        }
    };
    // {"data":{"id":"a1B2c3D4e5","json":"...","$":"Message"}}
    struct Root {
        // The alternative's type name travels as "$", so renaming Message or Ack changes the
        // format. A default-constructed Root holds a Message, the first alternative.
        std::variant<Message, Ack> data;

        template <typename Archive>
        void Persist(Archive& archive) {
            archive& persistence::member_variable("data", &data);
        }
    };

    Transport(std::unique_ptr<IConnection> connection, std::unique_ptr<common::ITaskQueue> taskQueue,
              std::unique_ptr<common::ILogger> logger, std::shared_ptr<common::ISteadyClock> clock);
    // Detaches from the connection and stops the timer; pending messages are
    // dropped without their callbacks.
    ~Transport() override;

    void connect(const std::string& name, Callback callback) override;
    void disconnect() override;
    void listen() override;
    void send(const std::string& json, QOS qos, Callback callback) override;
    bool synchronousSend(const std::string& json) override;
    bool sendIfItFits(const std::string& json, QOS qos, Callback callback) override;
    std::string getName() const override;
    std::string getParticipantName() const override;

    // The compact JSON of a Root; empty when it cannot be written.
    static std::string ToJson(const Root& root);

private:
    void onConnectionDisconnected(const IConnection& connection) override;
    void onConnectionConnecting(const IConnection& connection) const override;
    void onConnectionConnected(const IConnection& connection) override;
    void onConnectionDisconnecting(const IConnection& connection) const override;
    void onConnectionListening(const IConnection& connection) override;
    void onConnectionConnectRequest(const IConnection& connection, const std::string& name) override;
    void onConnectionDataReceived(const IConnection& connection, const std::string& data) override;
    void onConnectionSynchronousDataReceived(const IConnection& connection, const std::string& data) override;

    Message newMessage(const std::string& json, Callback callback) const;
    // Each message's text is written once. With `onlyIfItFits` one that can
    // never fit a frame is not sent (false).
    bool sendMessage(const std::string& json, QOS qos, Callback callback, bool onlyIfItFits);
    bool sendMostOnce(const std::string& json, Callback callback, bool onlyIfItFits);
    bool sendLeastOnce(const std::string& json, Callback callback, bool onlyIfItFits);
    // Hands finished text to the connection, with or without the fit check; false means it was not
    // sent.
    bool handOver(const std::string& text, IConnection::Completion completion, bool onlyIfItFits);
    void resendPending();
    void onAckReceived(const Ack& ack);
    void received(const std::string& data, bool synchronous);

    std::unique_ptr<IConnection> _connection;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    std::unique_ptr<common::ILogger> _logger;
    std::shared_ptr<common::ISteadyClock> _clock;
    // LeastOnce messages not yet settled, oldest first. A list lets entries be erased during a
    // walk without disturbing the others.
    std::list<Message> _pending;
    // Cleared by the destructor; the timer task then ends in place of rescheduling itself.
    bool _running = true;
};

}  // namespace interprocess
