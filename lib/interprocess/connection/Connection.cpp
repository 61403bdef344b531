/*
 * Runs one connection to a peer as a state machine: each state is a method that subscribes the
 * handlers valid in it and then does its entry work. Public requests, commands from the data link
 * and timer ticks all become messages to one actor, so the current state decides what they do.
 * Sends finish later through callbacks, which may change the state only if no other switch was
 * requested in between. A lost, refused or closed connection returns to onInit, from where it can
 * connect again.
 */
#include "interprocess/connection/Connection.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/Identifiers.h"
#include "interprocess/LostMessage.h"
#include "interprocess/PayloadMasking.h"
#include "persistence/Json.h"

#include <chrono>
#include <utility>
#include <variant>

namespace interprocess {
namespace {

constexpr std::int64_t kTimerIntervalMs = 100;
// The connect time-out falls on the tick at which this many had passed.
constexpr std::uint64_t kConnectingTicks = 70;
// Pings go out on every eleventh tick in connected.
constexpr std::uint64_t kPingTicks = 10;
// Compared with whole seconds that were cut off, not rounded: a ping sent at 5.9 s counts as 5, so
// at 16.0 s the difference is already 11 although 10.1 s have passed.
constexpr std::int64_t kPingTimeoutSeconds = 11;
constexpr std::int64_t kPongLateSeconds = 10;
constexpr std::uint64_t kDisconnectingTicks = 20;
constexpr unsigned kPingIdLength = 10;

std::string dataCommand(const std::string& data) {
    return persistence::json_text(protocol::Root{protocol::Data{data}});
}

}  // namespace

std::unique_ptr<IConnection> IConnection::create(std::shared_ptr<IAsynchronousDataLink> dataLink,
                                                 common::ITaskScheduler& scheduler,
                                                 std::shared_ptr<common::ISteadyClock> clock) {
    return std::make_unique<Connection>(std::move(dataLink), scheduler, std::string(), std::move(clock));
}

std::unique_ptr<IConnection> IConnection::create(std::shared_ptr<IAsynchronousDataLink> dataLink,
                                                 common::ITaskScheduler& scheduler, const std::string& participant,
                                                 std::shared_ptr<common::ISteadyClock> clock) {
    return std::make_unique<Connection>(std::move(dataLink), scheduler, participant, std::move(clock));
}

// A participant given here means the handshake is already done, so the connection starts in
// onConnected and sends no ConnectTo. Without one it starts in onInit, with notify false because
// there was no connection whose end the delegate should hear of.
Connection::Connection(std::shared_ptr<IAsynchronousDataLink> dataLink, common::ITaskScheduler& scheduler,
                       const std::string& participant, std::shared_ptr<common::ISteadyClock> clock)
    : _dataLink(std::move(dataLink)),
      _timerQueue(scheduler.getTaskQueue("IpcConnection")),
      _logger(common::ILogger::create("IpcConnection")),
      _clock(std::move(clock)),
      _lifetime(*this),
      _actor(this, scheduler.getTaskQueue("IpcConnectionActor")) {
    startTimer();
    _logger->setSubFacility(getName());
    _dataLink->subscribe(this);
    if (participant.empty()) {
        became(&Connection::onInit, false);
    } else {
        setParticipant(participant);
        became(&Connection::onConnected);
    }
}

// The link is unsubscribed first so that it no longer calls into this object, then the lifetime
// that guards the send callbacks is closed, and only then are the link and the timer queue
// released.
Connection::~Connection() {
    _dataLink->unsubscribe(this);
    _lifetime.close();
    _dataLink.reset();
    // The timer's pending run still runs, sees the flag and ends.
    _timerRunning = false;
    _timerQueue->finish([](bool&, common::ITaskQueue::TaskId) {}, false);
    _timerQueue.reset();
}

void Connection::startTimer() {
    _timerQueue->push(
        [this](bool& reschedule, common::ITaskQueue::TaskId) {
            // Returning without setting reschedule makes this the last run.
            if (!_timerRunning) {
                return;
            }
            _actor.deliver(Timer{});
            reschedule = true;
        },
        kTimerIntervalMs, common::ITaskQueue::TaskPriority::Normal);
}

void Connection::setParticipant(const std::string& participant) {
    _participant = participant;
    _logger->setSubFacility(getName() + ":" + _participant);
}

void Connection::setAsListener() {
    _listener = true;
    _logger->setSubFacility(getName() + ":Listener");
}

std::int64_t Connection::wholeSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(_clock->now().time_since_epoch()).count();
}

// Empty once the destructor has released the link.
std::string Connection::getName() const { return _dataLink ? _dataLink->getName() : std::string(); }

std::string Connection::getParticipantName() const { return _participant; }

// Gives the states a completion they can call without a check; calling an empty std::function
// would throw.
Connection::Completion Connection::callable(Completion completion) {
    return completion ? std::move(completion) : [](bool) {};
}

void Connection::connect(const std::string& name, Completion completion) {
    _logger->info("connect request to '%s'", name.c_str());
    _actor.dispatch(RequestConnect{name, callable(std::move(completion))});
}

void Connection::disconnect() {
    _logger->info("disconnect request");
    _actor.dispatch(RequestDisconnect{});
}

void Connection::listen() {
    _logger->info("listen request");
    _actor.dispatch(RequestListen{});
}

void Connection::send(const std::string& data, Completion completion) {
    requestSend(data, dataCommand(data), std::move(completion));
}

// The size test needs the finished command text, as the JSON around the data counts too, so the
// text is made once here and handed on. True means only that the request was queued; whether it
// was sent is told by the completion. After false the completion is not called, and the caller
// still has to deal with the data.
bool Connection::sendIfItFits(const std::string& data, Completion completion) {
    std::string command = dataCommand(data);
    if (!_dataLink->fits(_participant, command)) {
        return false;
    }
    requestSend(data, std::move(command), std::move(completion));
    return true;
}

void Connection::requestSend(const std::string& data, std::string command, Completion completion) {
    // Masking parses the whole payload, so it is done only when the line will be written.
    if (_logger->isWanted(common::ILogger::Level::Debug)) {
        _logger->debug("send message request: '%s'", maskPayload(data).c_str());
    }
    _actor.dispatch(RequestSend{data, callable(std::move(completion)), std::move(command)});
}

// Handled by onConnected alone, the one state that subscribes to this request.
bool Connection::synchronousSend(const std::string& data) { return _actor.query<bool>(RequestSendSync{data}); }

template <typename State, typename... Arguments>
void Connection::became(State state, Arguments... arguments) {
    // _switches counts the switches requested and _entered those whose state method has started.
    // The two differ from this line until the actor runs the new state, and currentState relies on
    // that gap.
    ++_switches;
    _actor.became(
        [state](Connection* self, Actor& actor, auto... argument) {
            ++self->_entered;
            (self->*state)(actor, argument...);
        },
        arguments...);
}

// Names the running state by its switch number, for a send callback to compare later. While a
// requested switch has not run yet, the old state's handlers get a value no switch number reaches:
// with _switches at 3 and _entered at 2 the result is all ones, so their callbacks cannot disturb
// the state about to start.
std::uint64_t Connection::currentState() const {
    return _entered == _switches ? _switches : ~std::uint64_t{0};
}

template <typename... Arguments>
void Connection::becameUnlessMoved(std::uint64_t state, Arguments... arguments) {
    // Drops a switch that comes too late. If onInit sends ConnectTo in state 1 and a listen
    // request then moves on to 2, the failed send still carries 1 and does not pull the connection
    // out of listening.
    if (state == _switches) {
        became(arguments...);
    }
}

void Connection::sendCommand(const std::string& to, const protocol::Command& command, SendOptions options,
                             Completion onResult) {
    sendText(to, persistence::json_text(protocol::Root{command}), options, std::move(onResult));
}

void Connection::sendText(const std::string& to, const std::string& text, SendOptions options, Completion onResult) {
    // What is still queued when the connection goes never goes out: its
    // owner takes it as not sent and may send it again on the next one.
    options.onBehalfOf(_lifetime.token());
    _dataLink->send(to, text,
                    _lifetime.wrap([onResult = std::move(onResult)](Connection&, bool sent) {
                        // dropConnection and the listener's answers pass no callback.
                        if (onResult) {
                            onResult(sent);
                        }
                    }),
                    options);
}

// Frames for the listener are accepted from any sender, because a peer asking to connect is not
// known yet. All others must come from the current participant, so nothing passes while the name
// is empty, as it is after onInit.
bool Connection::shouldHandleThisMessage(const std::string& from, bool toListener) const {
    if (toListener) {
        if (!_listener) {
            _logger->error("Listener is null.");
        }
        return _listener;
    }
    return !_participant.empty() && from == _participant;
}

void Connection::onAsynchronousDataLinkMessageReceived(std::string from, bool toListener, protocol::Root root) {
    if (!shouldHandleThisMessage(from, toListener)) {
        return;
    }
    // Dispatches the concrete command type rather than the variant, since the states subscribe by
    // type.
    std::visit([this](const auto& command) { _actor.dispatch(command); }, root.command);
}

// Goes past the actor and straight to the delegate, whatever the state, so that the data has been
// handled when this call returns. Commands other than Data are ignored on this path.
void Connection::onAsynchronousDataLinkSynchronousMessageReceived(std::string from, bool toListener,
                                                                  protocol::Root root) {
    if (!shouldHandleThisMessage(from, toListener)) {
        return;
    }
    if (const auto* data = std::get_if<protocol::Data>(&root.command)) {
        if (auto* delegate = getDelegate()) {
            delegate->onConnectionSynchronousDataReceived(*this, data->json);
        }
    }
}

void Connection::onInit(Actor& actor, bool notify) {
    actor.subscribe<RequestConnect>([this](Actor&, RequestConnect request) {
        // Set before ConnectTo goes out, since shouldHandleThisMessage would otherwise refuse the
        // peer's answer.
        setParticipant(request.name);
        const std::uint64_t state = currentState();
        sendCommand(request.name, protocol::ConnectTo{request.name, getName()}, SendOptions().forListener(),
                    [this, state, request](bool sent) {
                        if (!sent) {
                            _logger->error("unable to connect to '%s'", request.name.c_str());
                            becameUnlessMoved(state, &Connection::onInit, true);
                            request.completion(false);
                            return;
                        }
                        // The request has only been sent at this point; the completion travels on
                        // to onConnecting, which calls it when the peer answers or the time runs
                        // out.
                        becameUnlessMoved(state, &Connection::onConnecting, request.completion);
                    });
    });
    actor.subscribe<RequestListen>([this](Actor&, RequestListen) { became(&Connection::onListening); });
    actor.subscribe<RequestSend>([](Actor&, RequestSend request) { request.completion(false); });
    actor.subscribe<protocol::Data>(
        [this](Actor&, protocol::Data data) { logLostData(data, _formerParticipant, "the connection had closed"); });

    _accepted = false;
    _early.clear();
    // The old name is kept for the log lines about late data, and the participant is cleared only
    // at the end, so the delegate can still ask whose connection was lost.
    _formerParticipant = _participant;
    if (notify) {
        if (auto* delegate = getDelegate()) {
            delegate->onConnectionDisconnected(*this);
        }
    }
    setParticipant(std::string());
}

void Connection::onConnecting(Actor& actor, Completion completion) {
    // The name the peer gives for itself replaces the requested one, and later frames are checked
    // against it. _accepted covers the time until onConnected runs, in which this state's handlers
    // still receive the data.
    actor.subscribe<protocol::ConnectAccepted>([this, completion](Actor&, protocol::ConnectAccepted accepted) {
        _logger->info("connection accepted from: %s", accepted.from.c_str());
        setParticipant(accepted.from);
        _accepted = true;
        became(&Connection::onConnected);
        completion(true);
    });
    // The peer is connected as soon as it accepts and may send at once; what
    // it sends before the switch has run is handed over after it.
    actor.subscribe<protocol::Data>([this](Actor&, protocol::Data data) {
        if (_accepted) {
            _early.push_back(std::move(data));
            return;
        }
        logLostData(data, _participant, "the connection was not accepted yet");
    });
    actor.subscribe<protocol::ConnectRejected>([this, completion](Actor&, protocol::ConnectRejected) {
        _logger->error("connection request rejected");
        became(&Connection::onInit, true);
        completion(false);
    });
    actor.subscribe<Timer>([this, completion](Actor&, Timer) {
        // Counts 0 to 69 pass and the seventy-first tick, finding 70, times out after about 7.1
        // seconds. Testing for inequality makes it fire once: a further tick before the switch has
        // run finds 71 and returns, so the completion is not called again.
        if (_connectingTicks++ != kConnectingTicks) {
            return;
        }
        _logger->error("timeout");
        became(&Connection::onInit, true);
        completion(false);
    });
    actor.subscribe<RequestSend>([](Actor&, RequestSend request) { request.completion(false); });

    _logger->info("connecting");
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionConnecting(*this);
    }
    _connectingTicks = 0;
}

void Connection::onConnected(Actor& actor) {
    actor.subscribe<protocol::Disconnect>([this](Actor&, protocol::Disconnect) {
        const std::uint64_t state = currentState();
        // The peer has already decided to close, so this side goes back to init even when Shutdown
        // cannot be sent.
        sendCommand(_participant, protocol::Shutdown{}, SendOptions(), [this, state](bool sent) {
            if (!sent) {
                _logger->warning("unable to send shutdown");
            }
            _logger->info("disconnected");
            becameUnlessMoved(state, &Connection::onInit, true);
        });
    });
    actor.subscribe<protocol::Ping>([this](Actor&, protocol::Ping ping) {
        _logger->trace("receive ping, sending pong, id: %s", ping.id.c_str());
        const std::uint64_t state = currentState();
        protocol::Pong pong;
        pong.id = ping.id;
        sendCommand(_participant, pong, SendOptions().quiet(), [this, state](bool sent) {
            if (!sent) {
                _logger->error("unable to send pong");
                // A failed pong drops the connection only if it is still the one that was pinged;
                // a state entered since then is left alone.
                if (state == _switches) {
                    dropConnection();
                }
            }
        });
    });
    actor.subscribe<protocol::Pong>([this](Actor&, protocol::Pong) {
        // Any pong answers the last ping, whatever its id.
        _pongReceived = true;
        const std::int64_t elapsed = wholeSeconds() - _lastPingSeconds;
        if (elapsed > kPongLateSeconds) {
            _logger->warning("Time between Ping and Pong is greater then %d second. %lld",
                             static_cast<int>(kPongLateSeconds), static_cast<long long>(elapsed));
        }
    });
    actor.subscribe<protocol::Data>([this](Actor&, protocol::Data data) {
        if (auto* delegate = getDelegate()) {
            delegate->onConnectionDataReceived(*this, data.json);
        }
    });
    // A clean close waits in onDisconnecting for the peer's Shutdown. If the request cannot be
    // sent no answer can come, so the connection goes to init at once.
    actor.subscribe<RequestDisconnect>([this](Actor&, RequestDisconnect) {
        const std::uint64_t state = currentState();
        sendCommand(_participant, protocol::Disconnect{}, SendOptions(), [this, state](bool sent) {
            if (sent) {
                becameUnlessMoved(state, &Connection::onDisconnecting);
                return;
            }
            _logger->warning("unable to send disconnect message");
            becameUnlessMoved(state, &Connection::onInit, true);
        });
    });
    actor.subscribe<RequestSend>([this](Actor&, RequestSend request) {
        const std::uint64_t state = currentState();
        const Completion completion = request.completion;
        sendText(_participant, request.command, SendOptions(), [this, state, completion](bool sent) {
            // The completion runs before the state is compared, so a switch requested in between
            // is seen and the connection is not dropped a second time.
            completion(sent);
            if (!sent) {
                _logger->error("unable to send message");
                if (state == _switches) {
                    dropConnection();
                }
            }
        });
    });
    actor.subscribe<RequestSendSync>([this](Actor&, RequestSendSync request) {
        // The actor waits for this send, and the result goes back to the caller of synchronousSend
        // through the query.
        return _dataLink->synchronousSend(_participant, dataCommand(request.data));
    });
    actor.subscribe<Timer>([this](Actor&, Timer) { onConnectedTimer(); });

    // A connection that was connected before starts its keep-alive afresh.
    _pongReceived = true;
    _connectedTicks = 0;
    _accepted = false;
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionConnected(*this);
    }
    // Handed over after onConnectionConnected, so the delegate hears of the connection before its
    // first data, in the order of arrival. The list is swapped out first, which leaves _early
    // empty whatever the delegate does. The delegate is fetched again for each item because a call
    // may have removed it.
    std::vector<protocol::Data> early;
    early.swap(_early);
    for (const protocol::Data& data : early) {
        if (auto* delegate = getDelegate()) {
            delegate->onConnectionDataReceived(*this, data.json);
        }
    }
}

void Connection::dropConnection() {
    // Told with the close request itself: the peer answers it with Shutdown,
    // which nobody here waits for, and goes back to init.
    sendCommand(_participant, protocol::Disconnect{}, SendOptions(), nullptr);
    // Goes to init without waiting for the Disconnect to be sent. Callers compare the state first,
    // so that one loss is not reported twice.
    became(&Connection::onInit, true);
}

void Connection::logLostData(const protocol::Data& data, const std::string& from, const char* why) const {
    // Acknowledgements and other texts without a payload are passed over silently, as no message
    // is lost with them.
    const auto payload = payloadOfTransportText(data.json);
    if (payload) {
        _logger->warning("message of type '%s' from '%s' lost: %s", messageTypeOf(*payload).c_str(),
                         common::foreignTextForLog(from).c_str(), why);
    }
}

void Connection::onConnectedTimer() {
    // The counter passes 0 to 9 and acts at 10, so pings and checks for a missing pong come every
    // 1.1 seconds.
    if (_connectedTicks++ < kPingTicks) {
        return;
    }
    _connectedTicks = 0;
    // While a pong is outstanding no new ping goes out. The age of the last one is looked at again
    // at every check until the pong comes or the limit is reached.
    if (!_pongReceived) {
        if (wholeSeconds() - _lastPingSeconds < kPingTimeoutSeconds) {
            return;
        }
        _logger->error("ping timeout");
        dropConnection();
        return;
    }
    const std::string id = common::util::generateNanoId(kPingIdLength, common::util::nanoIdAlphabet);
    _logger->trace("sending ping: %s", id.c_str());
    const std::uint64_t state = currentState();
    sendCommand(_participant, protocol::Ping{id}, SendOptions().quiet(), [this, state](bool sent) {
        // Time and flag are set only once the ping has gone out, so time spent waiting in the
        // link's queue does not count against the peer.
        if (sent) {
            _lastPingSeconds = wholeSeconds();
            _pongReceived = false;
            return;
        }
        _logger->error("unable to send ping");
        if (state == _switches) {
            dropConnection();
        }
    });
}

// Entered after Disconnect was sent, to wait for the peer's Shutdown. Either that or the time-out
// leads to onInit, so a silent peer cannot hold the connection here.
void Connection::onDisconnecting(Actor& actor) {
    actor.subscribe<protocol::Shutdown>([this](Actor&, protocol::Shutdown) {
        _logger->info("shutdown received");
        became(&Connection::onInit, true);
    });
    actor.subscribe<Timer>([this](Actor&, Timer) {
        if (_disconnectingTicks++ < kDisconnectingTicks) {
            return;
        }
        _logger->warning("disconnect timeout");
        became(&Connection::onInit, true);
    });
    actor.subscribe<RequestSend>([](Actor&, RequestSend request) { request.completion(false); });
    actor.subscribe<protocol::Data>(
        [this](Actor&, protocol::Data data) { logLostData(data, _participant, "the connection was closing"); });

    _logger->info("disconnecting");
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionDisconnecting(*this);
    }
    _disconnectingTicks = 0;
}

void Connection::onListening(Actor& actor) {
    // Answering a request does not leave this state, so one listener can serve many peers in turn.
    actor.subscribe<protocol::ConnectTo>([this](Actor&, protocol::ConnectTo request) {
        // A payload that names no command reads as an empty ConnectTo: it
        // asks nothing.
        if (request.to.empty() || request.from.empty()) {
            return;
        }
        if (auto* delegate = getDelegate()) {
            // The delegate is told before the acceptance is sent, so what it sets up during the
            // call exists before the peer learns that it is connected. The acceptance names
            // request.to as its sender, and the caller takes that as its participant. Without a
            // delegate nobody could take the peer over, so it is rejected.
            delegate->onConnectionConnectRequest(*this, request.from);
            _logger->debug("Sending ConnectAccepted to %s from %s", request.from.c_str(), request.to.c_str());
            sendCommand(request.from, protocol::ConnectAccepted{request.to}, SendOptions(), nullptr);
            return;
        }
        _logger->debug("Sending ConnectRejected to %s from %s", request.from.c_str(), request.to.c_str());
        sendCommand(request.from, protocol::ConnectRejected{}, SendOptions(), nullptr);
    });
    actor.subscribe<RequestDisconnect>([this](Actor&, RequestDisconnect) {
        _logger->info("RequestDisconnect");
        became(&Connection::onInit, true);
    });
    actor.subscribe<RequestSend>([](Actor&, RequestSend request) { request.completion(false); });

    // Must be set for requests to arrive at all: shouldHandleThisMessage refuses frames for the
    // listener until then.
    setAsListener();
    _logger->info("listening");
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionListening(*this);
    }
}

}  // namespace interprocess
