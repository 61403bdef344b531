/*
 * Stands in for a connection by noting calls as text in a shared journal, with no network traffic.
 * Calls from the owner end in journal entries, while the report methods send events the other way,
 * to the delegate. Callbacks of sends queue up until the test completes them, oldest first.
 */
#include "support/RecordingConnection.h"

#include "common/util/Utf.h"

#include <utility>

namespace testsupport {

RecordingConnection::RecordingConnection(std::shared_ptr<Journal> journal) : _journal(std::move(journal)) {}

RecordingConnection::~RecordingConnection() {
    _journal->push_back("destroyed");
}

common::IConnection::Headers RecordingConnection::getConnectionHeaders() {
    // Headers added earlier are not kept, so the answer is empty whatever was journaled.
    return {};
}

void RecordingConnection::addToConnectionHeader(const std::string& name, const std::string& value) {
    _journal->push_back("addToConnectionHeader(" + name + ": " + value + ")");
}

void RecordingConnection::clearConnectionHeader() {
    _journal->push_back("clearConnectionHeader()");
}

void RecordingConnection::connect(const std::string& url) {
    _journal->push_back("connect(" + url + ")");
}

void RecordingConnection::disconnect() {
    _journal->push_back("disconnect()");
}

void RecordingConnection::send(const std::vector<std::uint8_t>& message, std::function<void(bool)> callback) {
    _journal->push_back("send(" + std::to_string(message.size()) + " bytes)");
    // The callback is held rather than called, so a send stays pending until completeSend(). Of
    // the message only the size is kept.
    _sends.push_back(std::move(callback));
}

void RecordingConnection::setProxyUserPass(const std::wstring& user, const std::wstring& password) {
    _journal->push_back("setProxyUserPass(" + common::util::toString(user) + ", " +
                        common::util::toString(password) + ")");
}

void RecordingConnection::setDisconnectReason(Reason reason) {
    // Kept for the reportDisconnected() without arguments, which hands it to the delegate.
    _reason = reason;
    _journal->push_back("setDisconnectReason(" + std::to_string(static_cast<int>(reason)) + ")");
}

void RecordingConnection::reportConnected(const std::string& proxyHost, unsigned short proxyPort,
                                          const std::string& proxyUser, const std::string& proxyPassword) {
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionConnected(proxyHost, proxyPort, proxyUser, proxyPassword);
    }
}

void RecordingConnection::reportDisconnected() {
    reportDisconnected(_reason);
}

void RecordingConnection::reportDisconnected(Reason reason) {
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionDisconnected(reason);
    }
}

void RecordingConnection::reportMessage(const std::vector<std::uint8_t>& message) {
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionMessageReceived(message);
    }
}

void RecordingConnection::requestProxyCredentials(const std::string& proxy) {
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionRequestProxyCredentials(proxy);
    }
}

void RecordingConnection::completeSend(bool sent) {
    // Needs at least one pending send. The callback leaves the queue before it runs, so it may
    // itself call send() without disturbing the order.
    auto callback = std::move(_sends.front());
    _sends.pop_front();
    if (callback) {
        callback(sent);
    }
}

}  // namespace testsupport
