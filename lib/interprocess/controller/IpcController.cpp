#include "interprocess/controller/IpcController.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"
#include "interprocess/LostMessage.h"
#include "interprocess/PayloadMasking.h"
#include "interprocess/RoleAddress.h"
#include "interprocess/connection/IConnection.h"
#include "interprocess/datalink/IAsynchronousDataLink.h"
#include "interprocess/datalink/IDataLink.h"
#include "interprocess/datalink/IMessageQueue.h"
#include "persistence/Json.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <variant>

namespace interprocess {
namespace {

using Priority = common::ITaskQueue::TaskPriority;

// A message whose frame could not be sent on this many connections of its
// role never goes out (its peer's queue has smaller frames, say).
constexpr int kSendAttempts = 2;

// A peer without a connection here is asked to close at most this often:
// the frames it sends before it hears are many.
constexpr auto kCloseRequestInterval = std::chrono::seconds(1);

// A connection dropped after a failed send tells its peer with its close
// request, which a full queue does not take either: the peer, which would
// only notice at its ping time-out, is told again this often, that many
// times.
constexpr std::int64_t kRetellDelayMs = 200;
constexpr int kRetellAttempts = 10;

// A peer's queue is filled only up to this many free frames: its pings,
// pongs and close requests still go in while a burst waits for room.
constexpr std::size_t kKeptFree = 10;
// Where the room in the peer's queue cannot be told, messages go one at a
// time, each send telling whether it went in.
constexpr std::size_t kRoomUnknown = 1;
// While the peer's queue stays full the messages are tried again after one
// tick of the scheduler, this many times, then less and less often, down to
// the peer's own idle poll.
constexpr int kQuickRoomWaits = 5;
constexpr std::int64_t kLongestRoomWaitMs = 100;

}  // namespace

std::unique_ptr<IIpcController> IIpcController::create(const std::string& ownAddress, const std::string& queuePrefix,
                                                       common::ITaskScheduler& scheduler,
                                                       std::unique_ptr<common::ILogger> logger) {
    return create(ownAddress, queuePrefix, scheduler, std::move(logger), common::ISteadyClock::system(),
                  IMessageQueueFactory::create());
}

std::unique_ptr<IIpcController> IIpcController::create(const std::string& ownAddress, const std::string& queuePrefix,
                                                       common::ITaskScheduler& scheduler,
                                                       std::unique_ptr<common::ILogger> logger,
                                                       std::shared_ptr<common::ISteadyClock> clock,
                                                       std::shared_ptr<IMessageQueueFactory> queues) {
    return std::make_unique<IpcController>(ownAddress, queuePrefix, scheduler, std::move(logger), std::move(clock),
                                           std::move(queues));
}

IpcController::IpcController(const std::string& ownAddress, const std::string& queuePrefix,
                             common::ITaskScheduler& scheduler, std::unique_ptr<common::ILogger> logger,
                             std::shared_ptr<common::ISteadyClock> clock, std::shared_ptr<IMessageQueueFactory> queues)
    : _queuePrefix(queuePrefix),
      _ownAddress(ownAddress),
      _scheduler(scheduler),
      _taskQueue(scheduler.getTaskQueue("IpcController")),
      _logger(std::move(logger)),
      _clock(std::move(clock)),
      _queues(std::move(queues)),
      _deliveries(*_taskQueue, Priority::Normal) {}

IpcController::~IpcController() {
    stop();
    for (const auto& [role, queue] : _pending) {
        for (const auto& message : queue) {
            logLost(role, message.payload, "its peer never connected");
        }
    }
}

bool IpcController::start() {
    _logger->info("start: '%s' ...", _ownAddress.c_str());
    _dataLink = IAsynchronousDataLink::create(IDataLink::create(_queuePrefix, _ownAddress, _queues),
                                              _scheduler.getTaskQueue("AsynchronousDataLink"), _clock);
    // Only the roles that may talk to this one are heard: a frame that names
    // this process's own role, or a role that never talks to it, is forged.
    const std::string own = _ownAddress;
    _dataLink->setSenderFilter([own](const std::string& from) { return mayTalkTo(from, own); });
    _dataLink->subscribe(this);
    if (!_dataLink->init()) {
        _logger->error("unable to create data link");
        _dataLink->unsubscribe(this);
        _dataLink.reset();
        return false;
    }
    _listener = makeTransport(std::string(), "ListenerTransport");
    _listener->listen();
    return true;
}

std::unique_ptr<ITransport> IpcController::makeTransport(const std::string& participant, const std::string& queueName) {
    auto connection = participant.empty() ? IConnection::create(_dataLink, _scheduler, _clock)
                                          : IConnection::create(_dataLink, _scheduler, participant, _clock);
    auto transport = ITransport::create(std::move(connection), _scheduler.getTaskQueue(queueName),
                                        common::ILogger::create("Transport"), _clock);
    transport->setDelegate(this);
    return transport;
}

IpcController::Peer& IpcController::enter(const std::string& address, std::unique_ptr<ITransport> transport) {
    const auto existing = _transports.find(address);
    if (existing != _transports.end()) {
        remove(existing, true);
    }
    Peer& peer = _transports[address];
    peer.transport = std::move(transport);
    peer.serial = _nextSerial++;
    return peer;
}

void IpcController::remove(Peers::iterator peer, bool again) {
    const auto role = roleOfAddress(peer->first);
    const auto inFlight = _inFlight.find(role);
    if (inFlight != _inFlight.end() && inFlight->second.serial == peer->second.serial) {
        // Whether their frames went out is unknown; one that did reached a
        // peer that has gone, so they wait for the next, in order.
        InFlight batch = std::move(inFlight->second);
        _inFlight.erase(inFlight);
        if (again) {
            for (auto& message : batch.messages) {
                batch.again.push_back(std::move(message));
            }
            requeue(role, std::move(batch.again));
        }
    }
    // Detached before it goes: no notification follows.
    const auto transport = std::move(peer->second.transport);
    _transports.erase(peer);
}

IpcController::Peers::iterator IpcController::findByTransport(const ITransport& transport) {
    for (auto peer = _transports.begin(); peer != _transports.end(); ++peer) {
        if (peer->second.transport.get() == &transport) {
            return peer;
        }
    }
    return _transports.end();
}

IpcController::Peers::iterator IpcController::findConnected(const helper::ApplicationType& role) {
    // The role's name exactly: a process of the role in another login
    // session ("AttendedUi-7") is not the one the message is meant for.
    const auto exact = _transports.find(addressOf(role));
    if (exact != _transports.end() && exact->second.connected) {
        return exact;
    }
    return _transports.end();
}

bool IpcController::send(const helper::ApplicationType& role, const std::string& payload) {
    if (payload.empty()) {
        return false;
    }
    const std::string name = addressOf(role);
    if (name.empty()) {
        // No address can ever be this role's.
        _logger->warning("message to a role without a name dropped: '%s'", maskPayload(payload).c_str());
        return false;
    }
    _pending[role].push_back(Outgoing{payload, 0});
    if (findConnected(role) == _transports.end()) {
        if (_logger->isWanted(common::ILogger::Level::Debug)) {
            _logger->debug("queue message to: '%s', json: '%s'", name.c_str(), maskPayload(payload).c_str());
        }
        return true;
    }
    // One task hands the role's messages on, however many are sent before
    // it runs: the scheduler runs one task a tick.
    if (_sendScheduled.insert(role).second) {
        _taskQueue->push(
            [this, role](bool&, common::ITaskQueue::TaskId) {
                _sendScheduled.erase(role);
                sendNext(role);
            },
            0, Priority::Normal);
    }
    return true;
}

void IpcController::sendNext(const helper::ApplicationType& role) {
    if (_inFlight.count(role) != 0) {
        return;
    }
    const auto peer = findConnected(role);
    const auto waiting = _pending.find(role);
    if (peer == _transports.end() || waiting == _pending.end()) {
        _roomWaits.erase(role);
        return;
    }
    const std::size_t room = roomAt(peer->first);
    if (room == 0) {
        waitForRoom(role);
        return;
    }
    _roomWaits.erase(role);
    // Moved out first: the results come later, from the data link's task,
    // in the order sent, each for the first message still open.
    std::deque<Outgoing> queue = std::move(waiting->second);
    _pending.erase(waiting);
    InFlight& batch = _inFlight[role];
    batch.serial = peer->second.serial;
    const std::uint64_t serial = batch.serial;
    ITransport& transport = *peer->second.transport;
    while (!queue.empty() && batch.messages.size() < room) {
        Outgoing message = std::move(queue.front());
        queue.pop_front();
        // One that can never fit a frame says nothing about the connection:
        // sending it would only drop the connection, twice, for nothing.
        if (transport.sendIfItFits(message.payload, ITransport::QOS::MostOnce,
                                   [this, role, serial](bool sent) { onSent(role, serial, sent); })) {
            batch.messages.push_back(std::move(message));
        } else {
            logLost(role, message.payload, "it is too large for a frame");
        }
    }
    if (batch.messages.empty()) {
        _inFlight.erase(role);
    }
    requeue(role, std::move(queue));
}

std::size_t IpcController::roomAt(const std::string& address) const {
    const std::optional<std::size_t> free = _dataLink ? _dataLink->room(address) : std::nullopt;
    if (!free) {
        return kRoomUnknown;
    }
    return *free > kKeptFree ? *free - kKeptFree : 0;
}

void IpcController::waitForRoom(const helper::ApplicationType& role) {
    if (_sendScheduled.count(role) != 0) {
        // A try is on its way already.
        return;
    }
    RoomWait& wait = _roomWaits[role];
    const std::int64_t delay = wait.delayMs;
    if (++wait.tries > kQuickRoomWaits) {
        wait.delayMs = std::min(delay * 2, kLongestRoomWaitMs);
    }
    _sendScheduled.insert(role);
    _taskQueue->push(
        [this, role](bool&, common::ITaskQueue::TaskId) {
            _sendScheduled.erase(role);
            sendNext(role);
        },
        delay, Priority::Normal);
}

void IpcController::onSent(const helper::ApplicationType& role, std::uint64_t serial, bool sent) {
    const auto inFlight = _inFlight.find(role);
    if (inFlight == _inFlight.end() || inFlight->second.serial != serial || inFlight->second.messages.empty()) {
        return;
    }
    InFlight& batch = inFlight->second;
    Outgoing message = std::move(batch.messages.front());
    batch.messages.pop_front();
    if (!sent && !batch.failed) {
        batch.failed = true;
        // The connection drops on a failed send: nothing more goes to it, and
        // the message waits for the role's next connection.
        for (auto& [address, peer] : _transports) {
            if (peer.serial == serial) {
                peer.connected = false;
                retellDropped(address, 0);
            }
        }
        if (++message.failures >= kSendAttempts) {
            logLost(role, message.payload, "it could not be sent");
        } else {
            batch.again.push_back(std::move(message));
        }
    } else if (!sent) {
        // Not tried, behind the one that failed: it keeps its place.
        batch.again.push_back(std::move(message));
    }
    if (!batch.messages.empty()) {
        return;
    }
    std::deque<Outgoing> again = std::move(batch.again);
    _inFlight.erase(inFlight);
    requeue(role, std::move(again));
    sendNext(role);
}

void IpcController::requeue(const helper::ApplicationType& role, std::deque<Outgoing> messages) {
    if (messages.empty()) {
        return;
    }
    auto& queue = _pending[role];
    queue.insert(queue.begin(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
}

void IpcController::retellDropped(const std::string& address, int told) {
    _taskQueue->push(
        [this, address, told](bool&, common::ITaskQueue::TaskId) {
            // Back already, or being handled: nothing to tell. A close request
            // reaches a peer in any other state than connected unheard.
            const auto known = _transports.find(address);
            if (isStopped() || (known != _transports.end() && !known->second.gone)) {
                return;
            }
            _dataLink->send(address, persistence::json_text(protocol::Root{protocol::Disconnect{}}),
                            [this, address, told](bool sent) {
                                if (!sent && !isStopped() && told + 1 < kRetellAttempts) {
                                    retellDropped(address, told + 1);
                                }
                            });
        },
        kRetellDelayMs, Priority::Normal);
}

void IpcController::logLost(const helper::ApplicationType& role, const std::string& payload, const char* why) const {
    _logger->warning("message of type '%s' to '%s' lost: %s", messageTypeOf(payload).c_str(), addressOf(role).c_str(),
                     why);
}

void IpcController::connectToService(const std::string& address, Callback callback) {
    if (!callback) {
        callback = [](bool) {};
    }
    _taskQueue->push(
        [this, address, callback](bool&, common::ITaskQueue::TaskId) {
            const auto known = _transports.find(address);
            if (known != _transports.end()) {
                if (!known->second.gone) {
                    callback(true);
                    return;
                }
                // An attempt that failed a moment ago, not yet removed: this
                // one starts afresh (unless a client stopped the controller
                // on hearing of the loss).
                forget(known);
                if (isStopped()) {
                    return;
                }
            }
            if (!_dataLink) {
                _logger->error("unable to connect to '%s': not started", address.c_str());
                callback(false);
                return;
            }
            Peer& peer = enter(address, makeTransport(std::string(), "Transport"));
            peer.transport->connect(address, [callback](bool connected) { callback(connected); });
        },
        0, Priority::Normal);
}

void IpcController::disconnectApplication(const helper::ApplicationType& role) {
    const std::string name = addressOf(role);
    _logger->debug("Disconnecting from %s...", name.c_str());
    const auto peer = _transports.find(name);
    if (peer != _transports.end()) {
        _logger->debug("Removing application: %s", name.c_str());
        remove(peer, false);
    }
    const auto waiting = _pending.find(role);
    if (waiting != _pending.end()) {
        _logger->debug("Removing pending messages: %s", name.c_str());
        for (const auto& message : waiting->second) {
            logLost(role, message.payload, "its peer was given up");
        }
        _pending.erase(waiting);
    }
}

bool IpcController::synchronousSend(const helper::ApplicationType& role, const std::string& payload) {
    if (payload.empty()) {
        return false;
    }
    const std::string name = addressOf(role);
    const auto peer = _transports.find(name);
    if (peer == _transports.end()) {
        _logger->warning("unable to find transport layer for application: '%s'", name.c_str());
        return false;
    }
    return peer->second.transport->synchronousSend(payload);
}

void IpcController::disconnect() {
    if (_listener) {
        _listener->disconnect();
    }
}

bool IpcController::stop() {
    if (isStopped()) {
        return false;
    }
    // Messages in flight wait again with the others.
    while (!_transports.empty()) {
        remove(_transports.begin(), true);
    }
    if (_dataLink) {
        _dataLink->unsubscribe(this);
        _dataLink->stop();
    }
    if (_listener) {
        _listener->setDelegate(nullptr);
        _listener->disconnect();
    }
    _taskQueue->finish([this](bool&, common::ITaskQueue::TaskId) { _transports.clear(); }, true);
    for (const auto& message : _undelivered) {
        _logger->warning("message of type '%s' from '%s' lost: it came as the controller stopped",
                         messageTypeOf(message.second).c_str(), addressOf(message.first).c_str());
    }
    _undelivered.clear();
    _deliveries.clear();
    return markStopped();
}

void IpcController::onTransportListening(const ITransport& transport) {
    const std::string name = transport.getName();
    _logger->debug("Transport %s is now listening. IPC is ready to receive connections.", name.c_str());
    notifyClients(&IIpcControllerClient::onIpcClientListening, name);
}

void IpcController::onTransportConnectRequest(const ITransport&, const std::string& name) {
    _logger->info("connection request from: '%s'", name.c_str());
    enter(name, makeTransport(name, "Transport"));
}

void IpcController::onTransportConnected(const ITransport& transport) {
    const std::string participant = transport.getParticipantName();
    _logger->info("connection connected: '%s' to '%s'", transport.getName().c_str(), participant.c_str());
    const auto peer = findByTransport(transport);
    if (peer != _transports.end()) {
        peer->second.connected = true;
    }
    notifyClients(&IIpcControllerClient::onIpcClientConnected, participant);
    sendNext(roleOfAddress(participant));
}

void IpcController::onTransportDisconnected(const ITransport& transport) {
    const auto peer = findByTransport(transport);
    if (peer == _transports.end()) {
        return;
    }
    peer->second.connected = false;
    peer->second.gone = true;
    const std::string name = peer->first;
    const std::uint64_t serial = peer->second.serial;
    _taskQueue->push(
        [this, name, serial](bool&, common::ITaskQueue::TaskId) {
            const auto gone = _transports.find(name);
            // A transport entered since under the same name is not the one
            // that went.
            if (gone == _transports.end() || gone->second.serial != serial) {
                return;
            }
            forget(gone);
        },
        0, Priority::Normal);
}

void IpcController::forget(Peers::iterator peer) {
    const std::string name = peer->first;
    _logger->info("participant disconnected: '%s'", name.c_str());
    remove(peer, true);
    notifyClients(&IIpcControllerClient::onIpcClientDisconnected, name);
}

void IpcController::onTransportDataReceived(const ITransport& transport, const std::string& payload) {
    const std::string participant = transport.getParticipantName();
    const auto role = roleOfAddress(participant);
    if (role == helper::ApplicationType::Unknown) {
        _logger->warning("Ipc message from transport connection %s dropped: a message of type '%s'",
                         participant.c_str(), messageTypeOf(payload).c_str());
        return;
    }
    _undelivered.emplace_back(role, payload);
    if (_undelivered.size() == 1) {
        _deliveries.add([this] { deliverReceived(); });
    }
}

void IpcController::deliverReceived() {
    // A client may stop the controller, which tells the rest lost, or
    // receive more meanwhile (a synchronous send reads what comes): those
    // follow in turn.
    while (!_undelivered.empty() && !isStopped()) {
        const auto [role, payload] = std::move(_undelivered.front());
        _undelivered.pop_front();
        notifyClients(&IIpcControllerClient::onIpcClientMessageReceived, role, payload);
    }
}

void IpcController::onAsynchronousDataLinkMessageReceived(std::string from, bool toListener, protocol::Root root) {
    checkTaken(from, toListener, root);
}

void IpcController::onAsynchronousDataLinkSynchronousMessageReceived(std::string from, bool toListener,
                                                                     protocol::Root root) {
    checkTaken(from, toListener, root);
}

void IpcController::checkTaken(const std::string& from, bool toListener, const protocol::Root& root) {
    if (toListener) {
        return;
    }
    // The connections take a frame by its sender alone, as here.
    for (const auto& [address, peer] : _transports) {
        if (peer.transport && peer.transport->getParticipantName() == from) {
            return;
        }
    }
    if (const auto* data = std::get_if<protocol::Data>(&root.command)) {
        if (const auto payload = payloadOfTransportText(data->json)) {
            _logger->warning("message of type '%s' from '%s' lost: no connection takes it",
                             messageTypeOf(*payload).c_str(), common::foreignTextForLog(from).c_str());
        }
    }
    // Answers to a close need none.
    if (std::holds_alternative<protocol::Disconnect>(root.command) ||
        std::holds_alternative<protocol::Shutdown>(root.command) ||
        std::holds_alternative<protocol::ConnectRejected>(root.command)) {
        return;
    }
    const auto now = _clock->now();
    const auto asked = _closeRequested.find(from);
    if (asked != _closeRequested.end() && now - asked->second < kCloseRequestInterval) {
        return;
    }
    _closeRequested[from] = now;
    _logger->info("'%s' sends on a connection that is gone here; asking it to close",
                  common::foreignTextForLog(from).c_str());
    _dataLink->send(from, persistence::json_text(protocol::Root{protocol::Disconnect{}}));
}

void IpcController::onTransportSynchronousDataReceived(const ITransport& transport, const std::string& payload) {
    const auto role = roleOfAddress(transport.getParticipantName());
    if (role != helper::ApplicationType::Unknown) {
        notifyClients(&IIpcControllerClient::onIpcClientSynchronousMessageReceived, role, payload);
    }
}

void IpcController::onTransportConnecting(const ITransport&) const {}

void IpcController::onTransportDisconnecting(const ITransport&) const {}

}  // namespace interprocess
