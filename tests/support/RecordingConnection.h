#pragma once

#include "common/connection/IConnection.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A backend connection that writes every call it gets into a journal, as
// text ("connect(wss://host)", "setDisconnectReason(1)", "disconnect()",
// "send(3 bytes)", ... and "destroyed" when it goes), and lets the test play
// the link's callbacks. Like the real connection it keeps the disconnect
// reason it was last given and reports it with every disconnect.
class RecordingConnection final : public common::IConnection {
public:
    using Journal = std::vector<std::string>;
    using Reason = common::IConnectionDelegate::DisconnectReason;

    // The journal outlives the connection, so a test can read what happened
    // after its owner released it.
    explicit RecordingConnection(std::shared_ptr<Journal> journal = std::make_shared<Journal>());
    ~RecordingConnection() override;

    Headers getConnectionHeaders() override;
    void addToConnectionHeader(const std::string& name, const std::string& value) override;
    void clearConnectionHeader() override;
    void connect(const std::string& url) override;
    void disconnect() override;
    void send(const std::vector<std::uint8_t>& message, std::function<void(bool)> callback) override;
    void setProxyUserPass(const std::wstring& user, const std::wstring& password) override;
    void setDisconnectReason(Reason reason) override;

    // The link's callbacks, each a no-op without a delegate.
    void reportConnected(const std::string& proxyHost = "", unsigned short proxyPort = 0,
                         const std::string& proxyUser = "", const std::string& proxyPassword = "");
    // With the reason last set, as the real connection does.
    void reportDisconnected();
    void reportDisconnected(Reason reason);
    void reportMessage(const std::vector<std::uint8_t>& message);
    void requestProxyCredentials(const std::string& proxy);
    // Completes the oldest pending send.
    void completeSend(bool sent);

    const std::shared_ptr<Journal>& journal() const { return _journal; }
    Reason reason() const { return _reason; }
    std::size_t pendingSends() const { return _sends.size(); }

private:
    std::shared_ptr<Journal> _journal;
    Reason _reason = Reason::Reconnect;
    std::deque<std::function<void(bool)>> _sends;
};

}  // namespace testsupport
