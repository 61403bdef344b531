#include "support/SessionBackend.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

const rapidjson::Value* member(const rapidjson::Value* value, const char* name) {
    if (value == nullptr || !value->IsObject()) {
        return nullptr;
    }
    const auto found = value->FindMember(name);
    return found != value->MemberEnd() ? &found->value : nullptr;
}

}  // namespace

SessionBackend::Report::Report(std::string line)
    : _line(std::move(line)), _document(std::make_shared<rapidjson::Document>()) {
    _document->Parse(_line.c_str(), _line.size());
}

std::string SessionBackend::Report::kind() const { return text({"report"}); }

int SessionBackend::Report::connection() const {
    const auto* value = at({"connection"});
    return value != nullptr && value->IsInt() ? value->GetInt() : 0;
}

double SessionBackend::Report::time() const {
    const auto* value = at({"time"});
    return value != nullptr && value->IsNumber() ? value->GetDouble() : 0.0;
}

const rapidjson::Value* SessionBackend::Report::at(std::initializer_list<const char*> path) const {
    const rapidjson::Value* value = _document->HasParseError() ? nullptr : _document.get();
    for (const char* name : path) {
        value = member(value, name);
    }
    return value;
}

std::string SessionBackend::Report::text(std::initializer_list<const char*> path) const {
    const auto* value = at(path);
    return value != nullptr && value->IsString() ? std::string(value->GetString(), value->GetStringLength())
                                                 : std::string();
}

std::string SessionBackend::Report::messageName() const {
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

SessionBackend::SessionBackend(const std::string& generated, const std::optional<TestCertificate>& certificate,
                               Options options) {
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
    _process = std::make_unique<Subprocess>(argv, std::vector<std::string>{}, true);
    const auto line = _process->readLine(std::chrono::seconds(20));
    if (!line) {
        throw std::runtime_error("session backend did not start");
    }
    const Report listening(*line);
    const auto* port = listening.at({"port"});
    if (listening.kind() != "listening" || port == nullptr || !port->IsInt()) {
        throw std::runtime_error("session backend did not start listening: " + *line);
    }
    _port = static_cast<std::uint16_t>(port->GetInt());
    if (const auto* restPort = listening.at({"restPort"}); restPort != nullptr && restPort->IsInt()) {
        _restPort = static_cast<std::uint16_t>(restPort->GetInt());
    }
}

bool SessionBackend::readReport(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto line = _process->readLine(std::max(left, std::chrono::milliseconds(0)));
    if (!line) {
        return false;
    }
    _reports.emplace_back(*line);
    return true;
}

std::optional<std::size_t> SessionBackend::waitFor(const std::function<bool(const Report&)>& match,
                                                   std::chrono::milliseconds timeout, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (std::size_t index = from;; ++index) {
        while (index >= _reports.size()) {
            if (!readReport(deadline)) {
                return std::nullopt;
            }
        }
        if (match(_reports[index])) {
            return index;
        }
    }
}

std::optional<std::size_t> SessionBackend::waitForMessage(const std::string& name, int connection,
                                                          std::chrono::milliseconds timeout, std::size_t from) {
    return waitFor(
        [&](const Report& report) {
            return report.kind() == "received" && (connection == 0 || report.connection() == connection) &&
                   report.messageName() == name;
        },
        timeout, from);
}

bool SessionBackend::command(const std::string& json, std::chrono::milliseconds timeout) {
    const std::size_t from = _reports.size();
    if (!_process->writeInput(json + "\n")) {
        return false;
    }
    const auto done = waitFor([](const Report& report) { return report.kind() == "done"; }, timeout, from);
    return done && _reports[*done].at({"error"}) == nullptr;
}

std::vector<SessionBackend::Report> SessionBackend::received(int connection) const {
    std::vector<Report> messages;
    for (const auto& report : _reports) {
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
    std::copy_if(_reports.begin(), _reports.end(), std::back_inserter(requests),
                 [](const Report& report) { return report.kind() == "request"; });
    return requests;
}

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

std::string SessionBackend::accept(const std::vector<std::string>& missedEvents) {
    std::string list;
    for (const auto& event : missedEvents) {
        list += (list.empty() ? "" : ",") + event;
    }
    return R"({"do":"accept","missed":[)" + list + "]}";
}

std::string SessionBackend::event(const std::string& event) { return R"({"do":"event","event":)" + event + "}"; }

}  // namespace testsupport

namespace testsupport {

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

std::string SessionBackend::send(const std::string& json) { return R"({"do": "send", "message": )" + json + "}"; }

}  // namespace testsupport
