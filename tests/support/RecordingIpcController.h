#pragma once

#include "interprocess/IIpcController.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// An IPC controller that keeps what it is asked to send, and hands a test's
// message to its clients as if a peer had sent it.
class RecordingIpcController final : public interprocess::IIpcController {
public:
    struct Sent {
        helper::ApplicationType role;
        std::string payload;
        bool synchronous;
    };

    bool start() override { return startSucceeds; }
    bool send(const helper::ApplicationType& role, const std::string& payload) override {
        sent.push_back({role, payload, false});
        return !payload.empty();
    }
    void connectToService(const std::string& address, std::function<void(bool)> callback) override {
        connects.push_back(address);
        if (callback) {
            callback(true);
        }
    }
    void disconnectApplication(const helper::ApplicationType& /*role*/) override {}
    bool synchronousSend(const helper::ApplicationType& role, const std::string& payload) override {
        sent.push_back({role, payload, true});
        return acknowledges && !payload.empty();
    }
    void disconnect() override {}

    void receive(helper::ApplicationType sender, const std::string& payload) {
        notifyClients(&interprocess::IIpcControllerClient::onIpcClientMessageReceived, sender, payload);
    }
    void receiveSynchronous(helper::ApplicationType sender, const std::string& payload) {
        notifyClients(&interprocess::IIpcControllerClient::onIpcClientSynchronousMessageReceived, sender, payload);
    }
    // A peer of that address has connected.
    void connected(const std::string& address) {
        notifyClients(&interprocess::IIpcControllerClient::onIpcClientConnected, address);
    }
    // The peer of that address is lost, or an attempt to reach it failed.
    void disconnected(const std::string& address) {
        notifyClients(&interprocess::IIpcControllerClient::onIpcClientDisconnected, address);
    }
    void listening(const std::string& address) {
        notifyClients(&interprocess::IIpcControllerClient::onIpcClientListening, address);
    }
    bool stop() override {
        ++stops;
        return Stoppable::stop();
    }

    std::vector<Sent> sent;
    // The addresses asked for with connectToService, in order.
    std::vector<std::string> connects;
    bool startSucceeds = true;
    // Whether the peer acknowledges the synchronous sends.
    bool acknowledges = true;
    int stops = 0;
};

}  // namespace testsupport
