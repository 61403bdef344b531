#pragma once

#include "support/ScriptedPeer.h"
#include "support/TestCertificates.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One report of the backend stand-in.
class SessionBackendReport : public PeerReport {
public:
    using PeerReport::PeerReport;

    // For a received message: the name of its payload ("Heartbeat",
    // "ConnectToSession", ...), or of the session command or customer
    // event it carries ("SendChatMessage", "CustomerSessionEnd"); the
    // "Type" of an unattended one ("DeviceUpdate").
    std::string messageName() const;
};

// tests/peers/session_backend.py: a scripted stand-in for the backend's side
// of an attended session, on a web socket (TLS with a certificate and key)
// of an ephemeral loopback port. The test sends it commands (JSON objects,
// see the script) and reads its reports: connections opened and closed,
// and every message of the Mac decoded by flatc's Python code of the
// program's schema files. With the REST side it also answers the
// backend's REST questions (the unattended daemon's, the session
// initialisation by PIN code) on a port of its own, with scripted
// answers per endpoint, and reports every request. Killed when the object
// goes.
struct SessionBackendOptions {
    // The REST endpoints (SessionBackend::restPort()).
    bool rest = false;
    // The unattended daemon's JSON web socket in place of the session's.
    bool unattended = false;
};

class SessionBackend : public ScriptedPeer<SessionBackendReport> {
public:
    using Options = SessionBackendOptions;
    using Report = SessionBackendReport;

    // `generated` is the folder of the flatc-generated Python modules (empty:
    // the session's messages are not decoded); wss and https with the
    // server's certificate, ws and http without. Throws std::runtime_error
    // when it does not start listening.
    SessionBackend(const std::string& generated, const std::optional<TestCertificate>& certificate,
                   Options options = {});

    // 0 without the REST side.
    std::uint16_t restPort() const { return _restPort; }

    // Waits for the Mac's message of that name on the connection (0: any),
    // from report `from` on.
    std::optional<std::size_t> waitForMessage(const std::string& name, int connection,
                                              std::chrono::milliseconds timeout, std::size_t from = 0);

    // The Mac's messages among the reports, of one connection (0: all).
    std::vector<Report> received(int connection = 0) const;
    // Their names (Report::messageName), in order.
    std::vector<std::string> receivedNames(int connection = 0) const;

    // The REST requests among the reports, in the order they arrived.
    std::vector<Report> requests() const;

    // Commands, as JSON texts for command().
    static std::string accept(const std::vector<std::string>& missedEvents);
    static std::string event(const std::string& event);
    // The next answer of the REST endpoint ("GetAppletDownloadParam",
    // "InitPrivateSession"), after the delay.
    static std::string answer(const std::string& endpoint, int status, const std::string& body,
                              double delaySeconds = 0);
    // The unattended web socket's acceptance of these tokens.
    static std::string tokens(const std::string& company, const std::string& device);
    // A JSON object sent as a text frame.
    static std::string send(const std::string& json);

private:
    std::uint16_t _restPort = 0;
};

}  // namespace testsupport
