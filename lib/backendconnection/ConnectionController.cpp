/*
 * Keeps one connection alive through a state machine: connect, report to the delegate, and after a
 * drop wait and connect again. The owner's requests and the connection's callbacks become events
 * that post() puts on the task queue; a handler acts on the connection, tells the delegate and
 * returns the next state. Setters and the proxy credentials request skip the queue and act at
 * once. stop() detaches the connection, runs what is due and destroys the connection, after which
 * the setters do nothing.
 */
#include "backendconnection/ConnectionController.h"

#include "common/util/Identifiers.h"

#include <algorithm>
#include <utility>

namespace common {

namespace {

using State = IConnectionController::State;
using Event = IConnectionController::Event;
using Reason = IConnectionDelegate::DisconnectReason;

// Without a default case, a compiler can warn when a new state has no name here; "Unknown" covers
// a value outside the enum.
const char* nameOf(State state) {
    switch (state) {
        case State::Disconnected:
            return "Disconnected";
        case State::Connecting:
            return "Connecting";
        case State::Connected:
            return "Connected";
        case State::Disconnecting:
            return "Disconnecting";
        case State::Restarting:
            return "Restarting";
        case State::Stopping:
            return "Stopping";
        case State::Stopped:
            return "Stopped";
    }
    return "Unknown";
}

const char* nameOf(Event event) {
    switch (event) {
        case Event::Start:
            return "Start";
        case Event::Stop:
            return "Stop";
        case Event::Restart:
            return "Restart";
        case Event::Connected:
            return "Connected";
        case Event::Disconnected:
            return "Disconnected";
        case Event::MessageReceive:
            return "MessageReceive";
        case Event::MessageSend:
            return "MessageSend";
    }
    return "Unknown";
}

// The wait's base is 5 seconds at first, then 5 plus a power of two that is capped at 55, so it
// never exceeds 60.
constexpr std::uint32_t kFirstReconnectSeconds = 5;
constexpr std::uint32_t kLongestGrowthSeconds = 55;
// Keeps the shift in calculateReconnectTimeout() inside 32 bits; shifting by 32 or more is
// undefined.
constexpr std::uint32_t kLargestExponent = 30;
// At one task a round, far more than a stop ever finds queued.
constexpr int kStopRounds = 1000;

}  // namespace

ConnectionController::ConnectionController(std::unique_ptr<ITaskQueue> taskQueue,
                                           std::unique_ptr<IConnection> connection, std::unique_ptr<ILogger> logger,
                                           RandomSource random)
    : _machine(this, State::Disconnected),
      _taskQueue(std::move(taskQueue)),
      _connection(std::move(connection)),
      _logger(std::move(logger)),
      _random(random ? std::move(random) : RandomSource(util::generateRandomNumber)) {
    // The table is complete before the connection learns of its delegate, so no callback can meet
    // a machine without transitions.
    addTransitions();
    _machine.setDelegate(this);
    _connection->setDelegate(this);
    _logger->setSubFacility(nameOf(State::Disconnected));
}

ConnectionController::~ConnectionController() {
    if (!isStopped()) {
        // Destroyed without a stop: its owner is on the way out, and what
        // the stop still runs must not call into it.
        _ownerGone = true;
        setDelegate(nullptr);
        stop();
    }
}

void ConnectionController::addTransitions() {
    using C = ConnectionController;
    // A pair of state and event without a row here is dropped with a warning, such as Start while
    // Connected. Stopped has no rows at all, so nothing leads out of it.
    _machine.add<Event::Start>(State::Disconnected, &C::onDisconnectedStart);
    _machine.add<Event::MessageSend>(State::Disconnected, &C::onDisconnectedMessageSend);
    _machine.add<Event::Stop>(State::Disconnected, &C::onDisconnectedStop);
    _machine.add<Event::Connected>(State::Connecting, &C::onConnectingConnected);
    _machine.add<Event::Disconnected>(State::Connecting, &C::onConnectingDisconnected);
    _machine.add<Event::Stop>(State::Connecting, &C::onConnectingStop);
    _machine.add<Event::MessageSend>(State::Connecting, &C::onConnectingMessageSend);
    _machine.add<Event::Disconnected>(State::Connected, &C::onConnectedDisconnected);
    _machine.add<Event::Stop>(State::Connected, &C::onConnectedStop);
    _machine.add<Event::Restart>(State::Connected, &C::onConnectedRestart);
    _machine.add<Event::MessageReceive>(State::Connected, &C::onMessageReceive);
    _machine.add<Event::MessageSend>(State::Connected, &C::onConnectedMessageSend);
    _machine.add<Event::Disconnected>(State::Restarting, &C::onRestartingDisconnected);
    _machine.add<Event::MessageReceive>(State::Restarting, &C::onMessageReceive);
    _machine.add<Event::MessageSend>(State::Restarting, &C::onRestartingMessageSend);
    _machine.add<Event::Disconnected>(State::Stopping, &C::onStoppingDisconnected);
    // An attempt that ended waiting for proxy credentials leaves the machine
    // in Connecting; the owner's restart once it has them must connect again.
    // A restart during the back-off connects at once.
    _machine.add<Event::Restart>(State::Connecting, &C::onConnectingRestart);
    _machine.add<Event::Restart>(State::Disconnected, &C::onDisconnectedRestart);
    // A stop while the restart's close is under way must not be lost: that
    // close then ends the connection for good instead of reconnecting.
    _machine.add<Event::Stop>(State::Restarting, &C::onRestartingStop);
}

// Runs work as a queue task. Tasks without a delay are counted in _immediatePending, which tells
// stop() whether due work is left; delayed ones are not, or stop() would try to flush a back-off
// that is not due.
void ConnectionController::post(std::function<void()> work, std::int64_t delayMs) {
    const bool immediate = delayMs == 0;
    if (immediate) {
        // Counted before the push, because the task may run on another thread before push returns.
        ++_immediatePending;
    }
    const ITaskQueue::TaskId id = _taskQueue->push(
        [this, immediate, work = std::move(work)](bool&, ITaskQueue::TaskId) {
            if (immediate) {
                // Counted off before the work runs; anything the work posts in turn adds its own
                // count.
                --_immediatePending;
            }
            work();
        },
        delayMs, ITaskQueue::TaskPriority::Normal);
    // A refused task never runs and so cannot take back its own count.
    if (immediate && id == ITaskQueue::kRefusedTaskId) {
        --_immediatePending;
    }
}

void ConnectionController::requestStart(const std::string& url) {
    post([this, url] { _machine.Do<Event::Start>(url); });
}

void ConnectionController::requestStop() {
    post([this] { _machine.Do<Event::Stop>(); });
}

void ConnectionController::requestRestart() {
    post([this] { _machine.Do<Event::Restart>(); });
}

void ConnectionController::requestSendMessage(const std::vector<std::uint8_t>& message,
                                              std::function<void(bool)> callback) {
    // The task holds copies, so the caller may drop its buffer as soon as this returns.
    post([this, message, callback = std::move(callback)] { _machine.Do<Event::MessageSend>(message, callback); });
}

void ConnectionController::onConnectionConnected(std::string proxyHost, unsigned short proxyPort,
                                                 std::string proxyUser, std::string proxyPassword) {
    post([this, proxyHost = std::move(proxyHost), proxyPort, proxyUser = std::move(proxyUser),
          proxyPassword = std::move(proxyPassword)] {
        _machine.Do<Event::Connected>(proxyHost, proxyPort, proxyUser, proxyPassword);
    });
}

void ConnectionController::onConnectionDisconnected(const DisconnectReason& reason) {
    post([this, reason] { _machine.Do<Event::Disconnected>(reason); });
}

void ConnectionController::onConnectionMessageReceived(const std::vector<std::uint8_t>& message) {
    post([this, message] { _machine.Do<Event::MessageReceive>(message); });
}

void ConnectionController::onConnectionRequestProxyCredentials(const std::string& proxy) {
    // The reason is set before the owner is asked. The disconnect that follows then carries it,
    // and onDisconnected() leaves the machine in Connecting without a timed retry.
    if (_connection) {
        _connection->setDisconnectReason(Reason::ProxyCredentialsRequested);
    }
    if (IConnectionControllerDelegate* delegate = getDelegate()) {
        delegate->onConnectionControllerRequestProxyCredentials(proxy);
    }
}

void ConnectionController::setProxyUserPass(const std::wstring& user, const std::wstring& password) {
    // After stop() there is no connection left and the call does nothing; the header setters below
    // keep the same rule.
    if (_connection) {
        _connection->setProxyUserPass(user, password);
    }
}

void ConnectionController::addToConnectionHeader(const std::string& name, const std::string& value) {
    if (_connection) {
        _connection->addToConnectionHeader(name, value);
    }
}

void ConnectionController::clearConnectionHeader() {
    if (_connection) {
        _connection->clearConnectionHeader();
    }
}

// The back-off starts again from its shortest wait only when the owner says so. Reaching Connected
// does not reset it, so a link that opens and drops again before this call keeps getting longer
// waits.
void ConnectionController::sessionEstablished() {
    _reconnectAttempts = 0;
}

bool ConnectionController::stop() {
    // The exchange lets just one caller through; a second call, or one from the destructor,
    // returns false at once.
    if (_stopping.exchange(true) || !_connection) {
        return false;
    }
    // From here on the connection's callbacks no longer become events; those already queued still
    // do.
    _connection->setDelegate(nullptr);
    _machine.setDelegate(nullptr);
    // What is queued and due runs now, and what it asks for in turn, the
    // delegate still set: the owner hears of a message or a disconnect that
    // came, and a send that cannot go gets its false. The rounds are bounded
    // in case a scheduler drops a task it was given.
    int rounds = 0;
    // The round limit is tested last, so a round counts only while due work remains.
    _taskQueue->flush([this, &rounds] { return _immediatePending > 0 && _taskQueue->hasTask() && rounds++ < kStopRounds; },
                      false);
    // The rest (a reconnect waiting out its back-off) runs at once and finds
    // the stop; pushes are refused from here on.
    _taskQueue->finish(
        [this](bool&, ITaskQueue::TaskId) {
            // Done in the queue's last task, so that no earlier task finds the connection gone.
            _connection->disconnect();
            _connection.reset();
        },
        false);
    // The queue refuses the last task when its scheduler is already gone.
    if (_connection) {
        _connection->disconnect();
        _connection.reset();
    }
    // Reached with the connection already destroyed on either path.
    return markStopped();
}

void ConnectionController::finiteStateMachineDidChangeState(const Machine&, const State& from, const State& to) {
    // Traced before the sub-facility changes, so this line still appears under the state being
    // left.
    _logger->trace("state change from '%s' to '%s'", nameOf(from), nameOf(to));
    _logger->setSubFacility(nameOf(to));
}

void ConnectionController::finiteStateMachineWillDoEvent(const Machine&, const State& state, const Event& event) {
    _logger->trace("will do event '%s' in '%s'", nameOf(event), nameOf(state));
}

void ConnectionController::finiteStateMachineDroppedEvent(const Machine&, const State& state, const Event& event) {
    _logger->warning("drop event '%s' in '%s'", nameOf(event), nameOf(state));
}

State ConnectionController::onDisconnectedStart(std::string url) {
    _logger->info("start, url: '%s'", url.c_str());
    // Kept for every later attempt: a restart and a timed reconnect bring no URL of their own.
    _url = std::move(url);
    return connectToStoredUrl();
}

State ConnectionController::onDisconnectedRestart() {
    // Only a start stores a URL, so an empty one means there has been none.
    if (_url.empty()) {
        _logger->warning("restart before any start: nothing to connect to");
        return State::Disconnected;
    }
    _logger->info("ConnectionController::OnDisconnectedRestart");
    return connectToStoredUrl();
}

State ConnectionController::onDisconnectedMessageSend(Message, SendCallback callback) {
    _logger->info("ConnectionController::OnDisconnectedMessageSend");
    return failSend(callback);
}

State ConnectionController::onDisconnectedStop() {
    _logger->info("ConnectionController::OnDisconnectedStop");
    _connection->setDisconnectReason(Reason::Requested);
    // Nothing is open, so there is no disconnect to wait for and the machine goes straight to
    // Stopped.
    return onStopped();
}

State ConnectionController::onConnectingConnected(std::string proxyHost, unsigned short proxyPort,
                                                  std::string proxyUser, std::string proxyPassword) {
    _logger->info("ConnectionController::OnConnectingConnected");
    // The delegate is told while the machine is still in Connecting. A send it requests from here
    // is posted, not run in place, so it does not fail for that reason.
    if (IConnectionControllerDelegate* delegate = getDelegate()) {
        delegate->onConnectionControllerConnected(std::move(proxyHost), proxyPort, std::move(proxyUser),
                                                  std::move(proxyPassword));
    }
    return State::Connected;
}

State ConnectionController::onConnectingDisconnected(DisconnectReason reason) {
    _logger->info("ConnectionController::OnConnectingDisconnected");
    return onDisconnected(reason);
}

State ConnectionController::onConnectingStop() {
    _logger->info("ConnectionController::OnConnectingStop");
    // Stopped follows only when the connection reports its disconnect, which
    // onStoppingDisconnected() handles.
    return closeWithReason(Reason::Requested, State::Stopping);
}

State ConnectionController::onConnectingRestart() {
    _logger->info("ConnectionController::OnConnectingRestart");
    return connectToStoredUrl();
}

State ConnectionController::onConnectingMessageSend(Message, SendCallback callback) {
    _logger->info("ConnectionController::onConnectingMessageSend");
    return failSend(callback);
}

State ConnectionController::onConnectedDisconnected(DisconnectReason reason) {
    _logger->info("ConnectionController::OnConnectedDisconnected");
    return onDisconnected(reason);
}

State ConnectionController::onConnectedStop() {
    _logger->info("ConnectionController::OnConnectedStop");
    return closeWithReason(Reason::Requested, State::Stopping);
}

State ConnectionController::onConnectedRestart() {
    _logger->info("ConnectionController::OnConnectedRestart");
    // The disconnect goes through onDisconnected() with Reconnect, so the new attempt comes after
    // the back-off and not at once.
    return closeWithReason(Reason::Reconnect, State::Restarting);
}

State ConnectionController::onMessageReceive(Message message) {
    if (IConnectionControllerDelegate* delegate = getDelegate()) {
        delegate->onConnectionControllerMessageReceived(message);
    }
    // Serves both Connected and Restarting, so it returns the current state and not a fixed one: a
    // message that comes during a restart's close must not end that restart.
    return _machine.getState();
}

State ConnectionController::onConnectedMessageSend(Message message, SendCallback callback) {
    _logger->trace("message send");
    _connection->send(message, [callback = std::move(callback)](bool sent) {
        // The caller may have given no completion, and calling an empty std::function throws.
        if (callback) {
            callback(sent);
        }
    });
    return _machine.getState();
}

State ConnectionController::onRestartingDisconnected(DisconnectReason reason) {
    _logger->info("ConnectionController::OnRestartingDisconnected");
    return onDisconnected(reason);
}

State ConnectionController::onRestartingMessageSend(Message, SendCallback callback) {
    _logger->info("ConnectionController::onRestartingMessageSend");
    return failSend(callback);
}

State ConnectionController::onRestartingStop() {
    _logger->info("ConnectionController::OnRestartingStop");
    // The connection is already closing; its disconnect now carries the stop.
    _connection->setDisconnectReason(Reason::Requested);
    return State::Stopping;
}

// The reason is ignored: once a stop is under way, any end is final and starts no reconnect.
State ConnectionController::onStoppingDisconnected(DisconnectReason) {
    _logger->info("onStoppingDisconnected");
    return onStopped();
}

State ConnectionController::connectToStoredUrl() {
    // A new number makes a back-off timer still waiting from an earlier attempt void.
    ++_attemptsMade;
    _connection->connect(_url);
    // The reason for an end nobody asked for. It replaces what an earlier close or proxy request
    // left, and those set their own again when they need it.
    _connection->setDisconnectReason(Reason::Reconnect);
    return State::Connecting;
}

State ConnectionController::closeWithReason(DisconnectReason reason, State next) {
    // Set before disconnect(), which may report the end at once and must then carry this reason.
    _connection->setDisconnectReason(reason);
    _connection->disconnect();
    return next;
}

State ConnectionController::onDisconnected(DisconnectReason reason) {
    // The attempt ended waiting for proxy credentials; the owner has been
    // asked for them and restarts once it has them.
    if (reason == Reason::ProxyCredentialsRequested) {
        return _machine.getState();
    }
    const bool reconnecting = reason == Reason::Reconnect;
    _logger->info("ConnectionController::OnDisconnected %d", reconnecting ? 1 : 0);
    if (IConnectionControllerDelegate* delegate = getDelegate()) {
        delegate->onConnectionControllerDisconnected(reconnecting);
    }
    if (reconnecting) {
        // Worked out before the count goes up, so the first drop uses attempt count 0 and waits
        // the shortest time.
        const std::int32_t seconds = calculateReconnectTimeout();
        _logger->info("Reconnect after %d seconds", seconds);
        // Fed as an ordinary Start with the URL stored when it runs, so a
        // stop meanwhile makes it a dropped event. An attempt made meanwhile
        // (a restart or a start during the back-off) takes its place: it has
        // its own reconnect if it fails too.
        post(
            [this, attempt = _attemptsMade] {
                // If attempt 3 fails, its timer holds 3. A restart meanwhile makes it 4, and the
                // timer does nothing when it fires. The URL is read at that moment, so a newer one
                // is used.
                if (attempt == _attemptsMade && !_stopping) {
                    requestStart(_url);
                }
            },
            static_cast<std::int64_t>(seconds) * 1000);
        ++_reconnectAttempts;
    }
    return State::Disconnected;
}

State ConnectionController::onStopped() {
    _logger->info("onStopped");
    if (IConnectionControllerDelegate* delegate = getDelegate()) {
        // false tells the owner that no reconnect will follow.
        delegate->onConnectionControllerDisconnected(false);
    }
    return State::Stopped;
}

State ConnectionController::failSend(const SendCallback& callback) {
    // Once the owner is going, its completion is not called.
    if (callback && !_ownerGone) {
        callback(false);
    }
    // A failed send leaves the state as it was, so this serves every state that cannot send.
    return _machine.getState();
}

std::int32_t ConnectionController::calculateReconnectTimeout() const {
    // Read once, so that both uses below see the same count even if sessionEstablished() resets it
    // in between.
    const std::uint32_t attempts = _reconnectAttempts;
    const std::uint32_t base =
        attempts == 0 ? kFirstReconnectSeconds
                      : std::min(std::uint32_t{1} << std::min(attempts, kLargestExponent), kLongestGrowthSeconds) +
                            kFirstReconnectSeconds;
    // The random part may be as large as the base, which keeps many clients from returning
    // together. Count 0 gives 5 + _random(0, 5), count 3 gives a base of 8 + 5 = 13, and from
    // count 6 on 64 is cut to 55 and the base stays at 60.
    const auto spread = static_cast<std::int32_t>(base);
    return spread + _random(0, spread);
}

}  // namespace common
