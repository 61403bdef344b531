#pragma once

#include "support/Subprocess.h"
#include "support/TestCertificates.h"

#include <rapidjson/document.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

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

class SessionBackend {
public:
    using Options = SessionBackendOptions;

    // One report line of the stand-in.
    class Report {
    public:
        explicit Report(std::string line);

        const std::string& line() const { return _line; }
        // "open", "received", "closed", "done", ...
        std::string kind() const;
        // The connection it concerns, counted from 1; 0 for none.
        int connection() const;
        // Seconds on the stand-in's monotonic clock; 0 when it has none.
        double time() const;
        // The member at the path of names, or null.
        const rapidjson::Value* at(std::initializer_list<const char*> path) const;
        // The text at the path; empty when there is none.
        std::string text(std::initializer_list<const char*> path) const;
        // For a received message: the name of its payload ("Heartbeat",
        // "ConnectToSession", ...), or of the session command or customer
        // event it carries ("SendChatMessage", "CustomerSessionEnd"); the
        // "Type" of an unattended one ("DeviceUpdate").
        std::string messageName() const;

    private:
        std::string _line;
        std::shared_ptr<rapidjson::Document> _document;
    };

    // `generated` is the folder of the flatc-generated Python modules (empty:
    // the session's messages are not decoded); wss and https with the
    // server's certificate, ws and http without. Throws std::runtime_error
    // when it does not start listening.
    SessionBackend(const std::string& generated, const std::optional<TestCertificate>& certificate,
                   Options options = {});

    std::uint16_t port() const { return _port; }
    // 0 without the REST side.
    std::uint16_t restPort() const { return _restPort; }

    // Sends the command and waits for its "done" report; false when the
    // stand-in reported an error or did not answer in time.
    bool command(const std::string& json, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The first report from `from` on (counting every report read so far)
    // that matches, reading more while none does, up to the timeout; its
    // index, or nothing.
    std::optional<std::size_t> waitFor(const std::function<bool(const Report&)>& match,
                                       std::chrono::milliseconds timeout, std::size_t from = 0);
    // Waits for the Mac's message of that name on the connection (0: any),
    // from report `from` on.
    std::optional<std::size_t> waitForMessage(const std::string& name, int connection,
                                              std::chrono::milliseconds timeout, std::size_t from = 0);

    // Every report read so far, in order.
    const std::vector<Report>& reports() const { return _reports; }
    // The Mac's messages among them, of one connection (0: all).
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
    // Reads one more report; false when none came in time.
    bool readReport(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<Subprocess> _process;
    std::uint16_t _port = 0;
    std::uint16_t _restPort = 0;
    std::vector<Report> _reports;
};

}  // namespace testsupport
