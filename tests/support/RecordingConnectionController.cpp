/*
 * Turns each request into a line of text in a shared journal, and plays the delegate's callbacks
 * when the test asks for them or when a queued task runs. A send completes in one of two ways:
 * with a queue set, its callback is pushed as a task; without one, it waits in _pending for
 * completeSends(). The flag _open links the two sides, since the connect and disconnect reports
 * change it and queued completions pass it on. Set the queue before the first send that should use
 * it, because callbacks already pending are not moved over.
 */
#include "support/RecordingConnectionController.h"

#include "common/scheduler/ITaskQueue.h"

#include <utility>

namespace testsupport {

namespace {

// The journal's form of a wide text; the tests use ASCII only.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

RecordingConnectionController::RecordingConnectionController(std::shared_ptr<Journal> journal)
    : _journal(std::move(journal)) {}

// The journal is shared, so a test that keeps its pointer can still read this last entry. It must
// not be null, as every entry dereferences it.
RecordingConnectionController::~RecordingConnectionController() { _journal->push_back("destroyed"); }

void RecordingConnectionController::requestStart(const std::string& url) {
    _journal->push_back("requestStart(" + url + ")");
}

void RecordingConnectionController::requestStop() {
    if (_onRequestStop) {
        _onRequestStop();
    }
    _journal->push_back("requestStop()");
    if (_queue != nullptr) {
        // The task may run after the controller is gone. The weak pointer to _lifetime has then
        // expired, and the task returns before it touches a member through the captured this.
        _queue->push(
            [this, alive = std::weak_ptr<int>(_lifetime)](bool&, common::ITaskQueue::TaskId) {
                if (alive.expired()) {
                    return;
                }
                // The connection closes here and not in requestStop() itself: a completion task
                // that runs before this one still reports true, one that runs after it false.
                _open = false;
                if (auto* delegate = getDelegate()) {
                    delegate->onConnectionControllerDisconnected(false);
                }
            },
            0);
    }
}

void RecordingConnectionController::requestRestart() { _journal->push_back("requestRestart()"); }

void RecordingConnectionController::requestSendMessage(const Message& message, std::function<void(bool)> callback) {
    _journal->push_back("send(" + std::to_string(message.size()) + " bytes)");
    _sent.push_back(message);
    // A send without a callback is recorded but leaves nothing to complete, so pendingSends() can
    // be lower than the number of messages in sent().
    if (!callback) {
        return;
    }
    if (_queue != nullptr) {
        _queue->push(
            [this, alive = std::weak_ptr<int>(_lifetime), callback = std::move(callback)](bool&,
                                                                                         common::ITaskQueue::TaskId) {
                if (!alive.expired()) {
                    callback(_open);
                }
            },
            0);
        return;
    }
    _pending.push_back(std::move(callback));
}

void RecordingConnectionController::setProxyUserPass(const std::wstring& user, const std::wstring& password) {
    _journal->push_back("setProxyUserPass(" + narrow(user) + ", " + narrow(password) + ")");
}

void RecordingConnectionController::addToConnectionHeader(const std::string& name, const std::string& value) {
    _journal->push_back("addToConnectionHeader(" + name + ", " + value + ")");
}

void RecordingConnectionController::clearConnectionHeader() { _journal->push_back("clearConnectionHeader()"); }

void RecordingConnectionController::sessionEstablished() { _journal->push_back("sessionEstablished()"); }

bool RecordingConnectionController::stop() {
    _journal->push_back("stop()");
    return markStopped();
}

void RecordingConnectionController::reportConnected(const std::string& proxyHost, unsigned short proxyPort,
                                                    const std::string& proxyUser, const std::string& proxyPassword) {
    // Set before the delegate is told, so that a delegate asking isOpen() in its callback sees the
    // new state.
    _open = true;
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionControllerConnected(proxyHost, proxyPort, proxyUser, proxyPassword);
    }
}

void RecordingConnectionController::reportDisconnected(bool reconnecting) {
    _open = false;
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionControllerDisconnected(reconnecting);
    }
}

void RecordingConnectionController::reportMessage(const Message& message) {
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionControllerMessageReceived(message);
    }
}

void RecordingConnectionController::requestProxyCredentials(const std::string& proxy) {
    if (auto* delegate = getDelegate()) {
        delegate->onConnectionControllerRequestProxyCredentials(proxy);
    }
}

void RecordingConnectionController::completeSends(bool sent) {
    while (!_pending.empty()) {
        // Taken off the deque before the call, so a callback may send again. A send it adds to
        // _pending is completed by this same loop, with the same result.
        auto callback = std::move(_pending.front());
        _pending.pop_front();
        callback(sent);
    }
}

}  // namespace testsupport
