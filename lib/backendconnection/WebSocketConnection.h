#pragma once

#include "common/connection/IConnection.h"
#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "qtplatform/AdapterObjectPtr.h"
#include "qtplatform/IWebSocket.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IQtNetworkPlugin;

namespace extension {
class EventLoopEnvironment;
}  // namespace extension

namespace common {

class ITaskScheduler;

// The backend connection over one web socket of the Qt platform adapter,
// reused for every attempt. The controller's requests become calls on the
// web socket; its events become delegate callbacks, text and binary messages
// alike as bytes. Each disconnect carries the reason the controller set last.
// Errors are only logged, the fatal ones; a failed open or a lost link
// reaches the delegate as the disconnect that follows it. Used on the
// scheduler's thread, where the web socket's events arrive.
class WebSocketConnection final : public IConnection {
public:
    WebSocketConnection(const std::shared_ptr<extension::EventLoopEnvironment>& environment,
                        ITaskScheduler& scheduler, const IQtNetworkPlugin& platform,
                        std::unique_ptr<ILogger>&& logger);
    // Completions of sends still under way are not called.
    ~WebSocketConnection() override;

    // Headers are not kept here: always empty.
    Headers getConnectionHeaders() override;
    // The web socket sends it with every later open.
    void addToConnectionHeader(const std::string& name, const std::string& value) override;
    // The web socket cannot take a header back: no effect.
    void clearConnectionHeader() override;
    void connect(const std::string& url) override;
    void disconnect() override;
    void send(const std::vector<std::uint8_t>& message, std::function<void(bool)> callback) override;
    void setProxyUserPass(const std::wstring& user, const std::wstring& password) override;
    void setDisconnectReason(IConnectionDelegate::DisconnectReason reason) override;

    // Errors that the normal ups and downs of a proxy or an unreachable host
    // do not cause.
    static bool isFatal(IWebSocket::Error error);

private:
    void setupHandlers();
    void onDisconnected();
    void onMessageSent(bool whole);
    void onError(IWebSocket::Error error);

    AdapterObjectPtr<IWebSocket> _webSocket;
    std::weak_ptr<extension::EventLoopEnvironment> _environment;
    std::unique_ptr<ITaskQueue> _taskQueue;
    std::unique_ptr<ILogger> _logger;
    IConnectionDelegate::DisconnectReason _disconnectReason = IConnectionDelegate::DisconnectReason::Reconnect;
    // Completions of the messages sent, oldest first: the web socket reports
    // each message's outcome, in sending order, through one handler.
    std::deque<std::function<void(bool)>> _sendCallbacks;
    // From an open until the web socket reports its end. A web socket that
    // is closed already reports nothing when told to close again.
    bool _attemptUnderWay = false;
};

}  // namespace common
