#pragma once

#include "backendconnection/FiniteStateMachine.h"
#include "common/connection/IConnection.h"
#include "common/connection/IConnectionController.h"
#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace common {

// The arguments each event of the connection controller carries.
template <>
struct FiniteStateMachineEventArguments<IConnectionController::Event, IConnectionController::Event::Start> {
    using type = std::tuple<std::string>;
};
template <>
struct FiniteStateMachineEventArguments<IConnectionController::Event, IConnectionController::Event::Connected> {
    using type = std::tuple<std::string, unsigned short, std::string, std::string>;
};
template <>
struct FiniteStateMachineEventArguments<IConnectionController::Event, IConnectionController::Event::Disconnected> {
    using type = std::tuple<IConnectionDelegate::DisconnectReason>;
};
template <>
struct FiniteStateMachineEventArguments<IConnectionController::Event, IConnectionController::Event::MessageReceive> {
    using type = std::tuple<std::vector<std::uint8_t>>;
};
template <>
struct FiniteStateMachineEventArguments<IConnectionController::Event, IConnectionController::Event::MessageSend> {
    using type = std::tuple<std::vector<std::uint8_t>, std::function<void(bool)>>;
};

// Keeps one backend connection up. Every request and every callback of the
// connection becomes one event of a state machine, run as a task of the
// controller's own queue; an unexpected disconnect is followed by a new
// attempt after a randomised back-off that grows until the session is
// established.
class ConnectionController final
    : public IConnectionController,
      public FiniteStateMachineDelegate<ConnectionController, IConnectionController::State,
                                        IConnectionController::Event>,
      public IConnectionDelegate {
public:
    using Machine = FiniteStateMachine<ConnectionController, State, Event>;
    // A uniformly distributed integer from min to max, both included.
    using RandomSource = std::function<std::int32_t(std::int32_t min, std::int32_t max)>;

    // The queue, the connection and the logger are the controller's from now
    // on. Nothing connects until requestStart.
    ConnectionController(std::unique_ptr<ITaskQueue> taskQueue, std::unique_ptr<IConnection> connection,
                         std::unique_ptr<ILogger> logger, RandomSource random = nullptr);
    ~ConnectionController() override;

    void requestStart(const std::string& url) override;
    void requestStop() override;
    void requestRestart() override;
    void requestSendMessage(const std::vector<std::uint8_t>& message, std::function<void(bool)> callback) override;
    void setProxyUserPass(const std::wstring& user, const std::wstring& password) override;
    void addToConnectionHeader(const std::string& name, const std::string& value) override;
    void clearConnectionHeader() override;
    void sessionEstablished() override;

    // Detaches the connection and the machine's logging, runs what is
    // queued and due with the delegate still told (a received message, a
    // disconnect; a send that cannot go gets false), then closes and
    // releases the connection and ends the queue. A reconnect waiting for
    // its delay, or falling due meanwhile, is never made. True only the
    // first time.
    bool stop() override;

    State getState() const { return _machine.getState(); }

    void finiteStateMachineDidChangeState(const Machine& machine, const State& from, const State& to) override;
    void finiteStateMachineWillDoEvent(const Machine& machine, const State& state, const Event& event) override;
    void finiteStateMachineDroppedEvent(const Machine& machine, const State& state, const Event& event) override;

    void onConnectionConnected(std::string proxyHost, unsigned short proxyPort, std::string proxyUser,
                               std::string proxyPassword) override;
    void onConnectionDisconnected(const DisconnectReason& reason) override;
    void onConnectionMessageReceived(const std::vector<std::uint8_t>& message) override;
    void onConnectionRequestProxyCredentials(const std::string& proxy) override;

private:
    using SendCallback = std::function<void(bool)>;
    using Message = std::vector<std::uint8_t>;

    void addTransitions();
    // Runs the work as a task of the queue after the delay.
    void post(std::function<void()> work, std::int64_t delayMs = 0);

    State onDisconnectedStart(std::string url);
    State onDisconnectedRestart();
    State onDisconnectedMessageSend(Message message, SendCallback callback);
    State onDisconnectedStop();
    State onConnectingConnected(std::string proxyHost, unsigned short proxyPort, std::string proxyUser,
                                std::string proxyPassword);
    State onConnectingDisconnected(DisconnectReason reason);
    State onConnectingStop();
    State onConnectingRestart();
    State onConnectingMessageSend(Message message, SendCallback callback);
    State onConnectedDisconnected(DisconnectReason reason);
    State onConnectedStop();
    State onConnectedRestart();
    State onMessageReceive(Message message);
    State onConnectedMessageSend(Message message, SendCallback callback);
    State onRestartingDisconnected(DisconnectReason reason);
    State onRestartingMessageSend(Message message, SendCallback callback);
    State onRestartingStop();
    State onStoppingDisconnected(DisconnectReason reason);

    // A new attempt to the stored URL; every attempt starts with the reason
    // of an unexpected drop, whatever the last attempt was left with.
    State connectToStoredUrl();
    State closeWithReason(DisconnectReason reason, State next);
    State onDisconnected(DisconnectReason reason);
    State onStopped();
    State failSend(const SendCallback& callback);
    std::int32_t calculateReconnectTimeout() const;

    Machine _machine;
    std::unique_ptr<ITaskQueue> _taskQueue;
    std::unique_ptr<IConnection> _connection;
    std::unique_ptr<ILogger> _logger;
    RandomSource _random;
    std::string _url;
    // Counts the connection attempts made, so that a reconnect waiting out
    // its back-off knows whether another attempt has been made meanwhile.
    std::uint64_t _attemptsMade = 0;
    // Reconnects scheduled since the last sessionEstablished(), which may be
    // called from another thread.
    std::atomic<std::uint32_t> _reconnectAttempts{0};
    std::atomic<bool> _stopping{false};
    // Set by the destructor: the owner is going, so neither its delegate
    // nor a completion it gave is called any more.
    std::atomic<bool> _ownerGone{false};
    // Tasks pushed without delay and not yet run: what the stop runs first.
    std::atomic<int> _immediatePending{0};
};

}  // namespace common
