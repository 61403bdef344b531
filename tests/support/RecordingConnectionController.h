#pragma once

#include "common/connection/IConnectionController.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace common {
class ITaskQueue;
}  // namespace common

namespace testsupport {

// A backend connection controller that writes every request it gets into a
// journal ("requestStart(wss://host)", "requestStop()", "requestRestart()",
// "send(12 bytes)", "setProxyUserPass(user, secret)", "sessionEstablished()",
// "stop()"), keeps every message handed to it, and lets the test play its
// delegate's callbacks.
//
// Completions of sends wait for completeSends(), unless the double runs on a
// queue (runOn): then, as in the real controller, each completion comes as a
// task of that queue, with true while the connection is open, and a
// requestStop() is followed by a task reporting the disconnect.
class RecordingConnectionController final : public common::IConnectionController {
public:
    using Journal = std::vector<std::string>;
    using Message = std::vector<std::uint8_t>;

    explicit RecordingConnectionController(std::shared_ptr<Journal> journal = std::make_shared<Journal>());
    ~RecordingConnectionController() override;

    void requestStart(const std::string& url) override;
    void requestStop() override;
    void requestRestart() override;
    void requestSendMessage(const Message& message, std::function<void(bool)> callback) override;
    void setProxyUserPass(const std::wstring& user, const std::wstring& password) override;
    void addToConnectionHeader(const std::string& name, const std::string& value) override;
    void clearConnectionHeader() override;
    void sessionEstablished() override;
    bool stop() override;

    void runOn(common::ITaskQueue& queue) { _queue = &queue; }
    // Called at every requestStop(), before it is journaled.
    void onRequestStop(std::function<void()> hook) { _onRequestStop = std::move(hook); }

    // The delegate's callbacks, each a no-op without a delegate. Connected
    // opens the connection, Disconnected closes it.
    void reportConnected(const std::string& proxyHost = "", unsigned short proxyPort = 0,
                         const std::string& proxyUser = "", const std::string& proxyPassword = "");
    void reportDisconnected(bool reconnecting);
    void reportMessage(const Message& message);
    void requestProxyCredentials(const std::string& proxy);
    // Completes every pending send, oldest first.
    void completeSends(bool sent);
    // Forgets the journal and the messages sent so far; pending sends stay.
    void clearRecords() {
        _journal->clear();
        _sent.clear();
    }

    const std::shared_ptr<Journal>& journal() const { return _journal; }
    const std::vector<Message>& sent() const { return _sent; }
    std::size_t pendingSends() const { return _pending.size(); }
    bool isOpen() const { return _open; }

private:
    std::shared_ptr<Journal> _journal;
    std::vector<Message> _sent;
    std::deque<std::function<void(bool)>> _pending;
    common::ITaskQueue* _queue = nullptr;
    std::function<void()> _onRequestStop;
    bool _open = false;
    // The tasks it leaves on the queue do nothing once it is gone.
    std::shared_ptr<int> _lifetime = std::make_shared<int>(0);
};

}  // namespace testsupport
