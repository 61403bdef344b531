/*
 * Launches the Python backend, filters and names its reports, and builds the JSON commands that a
 * test passes to command(). The base class starts the script and reads its listening report before
 * this class takes the REST port from it. Waiting reads further reports from the peer, while the
 * listing methods look only at those already read, so a test has to wait for a message before it
 * can expect it in a list.
 */
#include "support/SessionBackend.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace testsupport {

// A text under "Type" wins over the payload's names. Otherwise a payload such as {"Command": {"@":
// "SendChatMessage"}} gives "SendChatMessage", and one with neither inner member gives its own
// "@". The result is empty when no name is found.
std::string SessionBackendReport::messageName() const {
    if (const auto* type = at({"message", "Type"}); type != nullptr && type->IsString()) {
        return type->GetString();
    }
    // Session commands and customer events are told apart by their member.
    for (const char* inner : {"Command", "Event"}) {
        if (at({"message", "Payload", inner}) != nullptr) {
            return text({"message", "Payload", inner, "@"});
        }
    }
    return text({"message", "Payload", "@"});
}

namespace {

std::vector<std::string> backendArguments(const std::string& generated,
                                          const std::optional<TestCertificate>& certificate,
                                          const SessionBackendOptions& options) {
    // The script's path must stay the second element: the base class names it in its exceptions
    // when the peer does not start.
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/session_backend.py"};
    if (!generated.empty()) {
        argv.insert(argv.end(), {"--generated", generated});
    }
    if (certificate) {
        argv.insert(argv.end(), {"--cert", certificate->certificate, "--key", certificate->key});
    }
    if (options.rest) {
        argv.emplace_back("--rest");
    }
    if (options.unattended) {
        argv.emplace_back("--unattended");
    }
    return argv;
}

}  // namespace

SessionBackend::SessionBackend(const std::string& generated, const std::optional<TestCertificate>& certificate,
                               Options options)
    : ScriptedPeer(backendArguments(generated, certificate, options)) {
    // The base constructor has already checked that the peer listens, so the report is there to
    // read. Without an integer "restPort" the port keeps its 0.
    if (const auto* restPort = listening().at({"restPort"}); restPort != nullptr && restPort->IsInt()) {
        _restPort = static_cast<std::uint16_t>(restPort->GetInt());
    }
}

std::optional<std::size_t> SessionBackend::waitForMessage(const std::string& name, int connection,
                                                          std::chrono::milliseconds timeout, std::size_t from) {
    return waitFor(
        [&](const Report& report) {
            // Only "received" reports count, so a connection or REST report never matches,
            // whatever its content. Connections are numbered from 1, which leaves 0 free to mean
            // no filter.
            return report.kind() == "received" && (connection == 0 || report.connection() == connection) &&
                   report.messageName() == name;
        },
        timeout, from);
}

std::vector<SessionBackend::Report> SessionBackend::received(int connection) const {
    // The matches are copied out, so the list stays usable when later reads make the report vector
    // grow and move its elements.
    std::vector<Report> messages;
    for (const auto& report : reports()) {
        if (report.kind() == "received" && (connection == 0 || report.connection() == connection)) {
            messages.push_back(report);
        }
    }
    return messages;
}

std::vector<std::string> SessionBackend::receivedNames(int connection) const {
    std::vector<std::string> names;
    for (const auto& report : received(connection)) {
        names.push_back(report.messageName());
    }
    return names;
}

std::vector<SessionBackend::Report> SessionBackend::requests() const {
    std::vector<Report> requests;
    std::copy_if(reports().begin(), reports().end(), std::back_inserter(requests),
                 [](const Report& report) { return report.kind() == "request"; });
    return requests;
}

// The writer escapes `body` as a JSON string, so an answer that is itself JSON, such as {"a":1},
// travels as text and not as a nested object.
std::string SessionBackend::answer(const std::string& endpoint, int status, const std::string& body,
                                   double delaySeconds) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("do");
    writer.String("answer");
    writer.Key("endpoint");
    writer.String(endpoint.c_str(), static_cast<rapidjson::SizeType>(endpoint.size()));
    writer.Key("status");
    writer.Int(status);
    writer.Key("body");
    writer.String(body.c_str(), static_cast<rapidjson::SizeType>(body.size()));
    writer.Key("delay");
    writer.Double(delaySeconds);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Each event must already be valid JSON, as it goes in without quoting or escaping. The events
// {"a":1} and {"b":2} give "missed":[{"a":1},{"b":2}], and an empty list gives "missed":[].
std::string SessionBackend::accept(const std::vector<std::string>& missedEvents) {
    std::string list;
    for (const auto& event : missedEvents) {
        list += (list.empty() ? "" : ",") + event;
    }
    return R"({"do":"accept","missed":[)" + list + "]}";
}

// The argument becomes the member's value unchanged, so it must be a complete JSON value without a
// line break: the peer reads one command a line.
std::string SessionBackend::event(const std::string& event) { return R"({"do":"event","event":)" + event + "}"; }

}  // namespace testsupport

namespace testsupport {

// Both tokens are written as escaped JSON strings, so quotes and backslashes in them cannot break
// the command.
std::string SessionBackend::tokens(const std::string& company, const std::string& device) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("do");
    writer.String("tokens");
    writer.Key("company");
    writer.String(company.c_str(), static_cast<rapidjson::SizeType>(company.size()));
    writer.Key("device");
    writer.String(device.c_str(), static_cast<rapidjson::SizeType>(device.size()));
    writer.EndObject();
    return buffer.GetString();
}

// As with event(), the text is embedded unescaped and has to be one line of valid JSON.
std::string SessionBackend::send(const std::string& json) { return R"({"do": "send", "message": )" + json + "}"; }

}  // namespace testsupport
