/*
 * Wraps each outgoing payload in a Root with a fresh id and passes its JSON to the connection;
 * incoming text is unwrapped and handed to the delegate. A LeastOnce payload also enters _pending,
 * which it leaves when an Ack with its id arrives (callback true) or when the timer finds it too
 * old (callback false). The constructor attaches to the connection and then starts that timer, and
 * the destructor takes both back in the same order. Connection events are passed on with the
 * transport as their sender.
 */
#include "interprocess/transport/Transport.h"

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/Identifiers.h"
#include "interprocess/PayloadMasking.h"
#include "persistence/Json.h"

#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

namespace interprocess {
namespace {

constexpr std::int64_t kResendIntervalMs = 1000;
// Counted from the message's creation; a resend does not start it anew.
constexpr auto kGiveUpAge = std::chrono::seconds(6);
constexpr unsigned kIdLength = 10;

}  // namespace

const char* toString(ITransport::QOS qos) {
    switch (qos) {
        case ITransport::QOS::MostOnce: return "MostOnce";
        case ITransport::QOS::LeastOnce: return "LeastOnce";
        case ITransport::QOS::ExactlyOnce: return "ExactlyOnce";
    }
    // Reached only by a value cast from outside the enum, since each enumerator returns above.
    return "Unknown";
}

std::unique_ptr<ITransport> ITransport::create(std::unique_ptr<IConnection> connection,
                                               std::unique_ptr<common::ITaskQueue> taskQueue,
                                               std::unique_ptr<common::ILogger> logger,
                                               std::shared_ptr<common::ISteadyClock> clock) {
    return std::make_unique<Transport>(std::move(connection), std::move(taskQueue), std::move(logger),
                                       std::move(clock));
}

Transport::Transport(std::unique_ptr<IConnection> connection, std::unique_ptr<common::ITaskQueue> taskQueue,
                     std::unique_ptr<common::ILogger> logger, std::shared_ptr<common::ISteadyClock> clock)
    : _connection(std::move(connection)),
      _taskQueue(std::move(taskQueue)),
      _logger(std::move(logger)),
      _clock(std::move(clock)) {
    _connection->setDelegate(this);
    // The task holds a bare `this`, so the queue has to be finished before the members it uses are
    // destroyed.
    _taskQueue->push(
        [this](bool& reschedule, common::ITaskQueue::TaskId) {
            if (!_running) {
                return;
            }
            resendPending();
            reschedule = true;
        },
        kResendIntervalMs, common::ITaskQueue::TaskPriority::Normal);
}

Transport::~Transport() {
    // Detaching comes first, so that no connection event reaches a transport that is already being
    // taken down.
    _connection->setDelegate(nullptr);
    _running = false;
    // The timer's pending run still runs, sees the flag and ends.
    _taskQueue->finish([](bool&, common::ITaskQueue::TaskId) {}, false);
    // Members are destroyed in reverse order of declaration, which would take _pending, _clock and
    // _logger away before the queue. Resetting it here keeps them alive for as long as the queue
    // exists.
    _taskQueue.reset();
}

std::string Transport::ToJson(const Root& root) { return persistence::json_text(root); }

void Transport::connect(const std::string& name, Callback callback) { _connection->connect(name, std::move(callback)); }

void Transport::disconnect() { _connection->disconnect(); }

void Transport::listen() { _connection->listen(); }

std::string Transport::getName() const { return _connection->getName(); }

std::string Transport::getParticipantName() const { return _connection->getParticipantName(); }

void Transport::send(const std::string& json, QOS qos, Callback callback) {
    sendMessage(json, qos, std::move(callback), false);
}

bool Transport::sendIfItFits(const std::string& json, QOS qos, Callback callback) {
    return sendMessage(json, qos, std::move(callback), true);
}

bool Transport::sendMessage(const std::string& json, QOS qos, Callback callback, bool onlyIfItFits) {
    _logger->debug("send message on qos: '%s'", toString(qos));
    // Masking reads the whole payload: only for a line that is written.
    if (_logger->isWanted(common::ILogger::Level::Trace)) {
        _logger->trace("send message: '%s'", maskPayload(json).c_str());
    }
    // The sending and resending code calls callbacks without testing them, and calling an empty
    // std::function throws std::bad_function_call.
    if (!callback) {
        callback = [](bool) {};
    }
    switch (qos) {
        case QOS::MostOnce: return sendMostOnce(json, std::move(callback), onlyIfItFits);
        case QOS::LeastOnce: return sendLeastOnce(json, std::move(callback), onlyIfItFits);
        // Thrown before an id is made or anything is handed over, so the callback is not called
        // either.
        case QOS::ExactlyOnce: throw std::logic_error("not implemented");
    }
    return true;
}

// False comes only from the connection's fit check. On the plain path the result is true even if
// the connection fails to send; that outcome goes to `completion` alone.
bool Transport::handOver(const std::string& text, IConnection::Completion completion, bool onlyIfItFits) {
    if (onlyIfItFits) {
        return _connection->sendIfItFits(text, std::move(completion));
    }
    _connection->send(text, std::move(completion));
    return true;
}

Transport::Message Transport::newMessage(const std::string& json, Callback callback) const {
    // Fills the fields in their declared order, so reordering Message's members means changing
    // this line too. The time taken here is the one resendPending measures the age from.
    return Message{common::util::generateNanoId(kIdLength, common::util::nanoIdAlphabet), json, std::move(callback),
                   _clock->now()};
}

bool Transport::sendMostOnce(const std::string& json, Callback callback, bool onlyIfItFits) {
    const Message message = newMessage(json, std::move(callback));
    // The message itself is not kept: only its callback lives on, inside the completion, and
    // reports what the connection says about this single attempt.
    return handOver(ToJson(Root{message}), [callback = message.callback](bool sent) { callback(sent); },
                    onlyIfItFits);
}

bool Transport::sendLeastOnce(const std::string& json, Callback callback, bool onlyIfItFits) {
    Message message = newMessage(json, std::move(callback));
    // The outcome of the first attempt is ignored, because the timer tries again anyway. A payload
    // that does not fit returns before it is stored, so it is neither resent nor called back.
    if (!handOver(ToJson(Root{message}), [](bool) {}, onlyIfItFits)) {
        return false;
    }
    _pending.push_back(std::move(message));
    return true;
}

bool Transport::synchronousSend(const std::string& json) {
    // The null callback is harmless here: the message does not enter _pending, and the caller gets
    // the connection's result directly.
    return _connection->synchronousSend(ToJson(Root{newMessage(json, nullptr)}));
}

// One timer run: resends what is young enough and gives up the rest. A message created 200 ms
// before a run is resent at ages 0.2, 1.2, 2.2, 3.2, 4.2 and 5.2 s and given up at 6.2 s, so the
// false may come up to about one interval after the limit.
void Transport::resendPending() {
    std::vector<Callback> expired;
    const auto now = _clock->now();
    for (auto message = _pending.begin(); message != _pending.end();) {
        if (now - message->created < kGiveUpAge) {
            // The same id and payload are written again, so an Ack for any of the attempts settles
            // the message.
            _connection->send(ToJson(Root{*message}), [](bool) {});
            ++message;
        } else {
            expired.push_back(std::move(message->callback));
            message = _pending.erase(message);
        }
    }
    // Called only after the walk, because a callback may use the transport again and change
    // _pending, which could invalidate the iterator above.
    for (const auto& callback : expired) {
        callback(false);
    }
}

// An id that is not pending is ignored. This is the normal case for a second Ack after a resend,
// or for one that arrives after the message was given up.
void Transport::onAckReceived(const Ack& ack) {
    for (auto message = _pending.begin(); message != _pending.end(); ++message) {
        if (message->id == ack.id) {
            // The callback is moved out and the entry erased before the call, so the callback
            // meets a list without this message and may send again.
            const Callback callback = std::move(message->callback);
            _pending.erase(message);
            callback(true);
            return;
        }
    }
}

void Transport::received(const std::string& data, bool synchronous) {
    Root root;
    // Text that is not a readable Root is dropped without telling the delegate or the peer.
    if (!persistence::json_deserialize(data, root)) {
        return;
    }
    if (const auto* ack = std::get_if<Ack>(&root.data)) {
        onAckReceived(*ack);
        return;
    }
    // No duplicate detection: the id is not looked at.
    const auto& message = std::get<Message>(root.data);
    // Without a delegate the payload is dropped; it is not stored for one that is set later.
    if (auto* delegate = getDelegate()) {
        if (synchronous) {
            delegate->onTransportSynchronousDataReceived(*this, message.json);
        } else {
            delegate->onTransportDataReceived(*this, message.json);
        }
    }
}

void Transport::onConnectionDataReceived(const IConnection&, const std::string& data) { received(data, false); }

void Transport::onConnectionSynchronousDataReceived(const IConnection&, const std::string& data) {
    received(data, true);
}

// Like the handlers below, swaps the connection for the transport as the sender and does nothing
// while no delegate is set.
void Transport::onConnectionDisconnected(const IConnection&) {
    if (auto* delegate = getDelegate()) {
        delegate->onTransportDisconnected(*this);
    }
}

void Transport::onConnectionConnecting(const IConnection&) const {
    if (const auto* delegate = getDelegate()) {
        delegate->onTransportConnecting(*this);
    }
}

void Transport::onConnectionConnected(const IConnection&) {
    if (auto* delegate = getDelegate()) {
        delegate->onTransportConnected(*this);
    }
}

void Transport::onConnectionDisconnecting(const IConnection&) const {
    if (const auto* delegate = getDelegate()) {
        delegate->onTransportDisconnecting(*this);
    }
}

void Transport::onConnectionListening(const IConnection&) {
    if (auto* delegate = getDelegate()) {
        delegate->onTransportListening(*this);
    }
}

void Transport::onConnectionConnectRequest(const IConnection&, const std::string& name) {
    if (auto* delegate = getDelegate()) {
        delegate->onTransportConnectRequest(*this, name);
    }
}

}  // namespace interprocess
