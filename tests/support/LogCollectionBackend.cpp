/*
 * Drives a scripted HTTP peer in a child process over its standard input and output, one JSON
 * object per line each way. The constructor starts the peer and waits for its report of ports;
 * after that, commands go out and their confirmations come back on the same stream as the reports
 * of requests. Both command() and poll() therefore pass what they read through take(), which
 * stores requests in _requests in order of arrival. requests() sees only what one of these two has
 * already read.
 */
#include "support/LogCollectionBackend.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>

namespace testsupport {

namespace {

// A missing member or one of another type gives an empty string. The explicit length keeps text
// with embedded zero bytes whole.
std::string textOf(const rapidjson::Value& value, const char* name) {
    const auto found = value.FindMember(name);
    return found != value.MemberEnd() && found->value.IsString()
               ? std::string(found->value.GetString(), found->value.GetStringLength())
               : std::string();
}

int intOf(const rapidjson::Value& value, const char* name) {
    const auto found = value.FindMember(name);
    return found != value.MemberEnd() && found->value.IsInt() ? found->value.GetInt() : 0;
}

// Besides quoting, the writer escapes line breaks and control characters, so a body of several
// lines still makes a command of one line, which the line-based exchange needs.
std::string quoted(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    return buffer.GetString();
}

// Members without the enclosing braces, for the caller to place inside its own object. "contains"
// is left out when empty, so the answer then carries no condition on the body.
std::string answerMembers(const LogCollectionBackend::Answer& answer) {
    return R"("status":)" + std::to_string(answer.status) + R"(,"body":)" + quoted(answer.body) + R"(,"delay":)" +
           std::to_string(answer.delaySeconds) + R"(,"drop":)" + (answer.drop ? "true" : "false") +
           (answer.contains.empty() ? std::string() : R"(,"contains":)" + quoted(answer.contains));
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix. An empty suffix matches every text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

LogCollectionBackend::LogCollectionBackend(const std::vector<Listener>& listeners,
                                           const std::optional<TestCertificate>& certificate)
    : _listeners(listeners) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/log_collection_backend.py"};
    if (certificate) {
        argv.insert(argv.end(), {"--cert", certificate->certificate, "--key", certificate->key});
    }
    // The order matters: the index of a listener here is the one that port(), url(), stop() and
    // start() take.
    for (const Listener listener : listeners) {
        argv.insert(argv.end(), {"--listener", listener == Listener::Tls ? "tls" : "plain"});
    }
    _process = std::make_unique<Subprocess>(argv, std::vector<std::string>{}, true);
    // Waiting for this first line means the ports are known before a test can ask for a URL; a
    // peer that stays silent for 20 seconds counts as failed.
    const auto line = _process->readLine(std::chrono::seconds(20));
    rapidjson::Document report;
    if (!line || report.Parse(line->c_str()).HasParseError() || !report.IsObject() ||
        textOf(report, "report") != "listening" || !report.HasMember("ports") || !report["ports"].IsArray()) {
        throw std::runtime_error("log-collection stand-in did not start: " + line.value_or(""));
    }
    for (const auto& port : report["ports"].GetArray()) {
        _ports.push_back(static_cast<std::uint16_t>(port.GetInt()));
    }
}

pid_t LogCollectionBackend::pid() const {
    return _process->pid();
}

std::string LogCollectionBackend::url(std::size_t listener, const std::string& host) const {
    // An index past the listeners throws std::out_of_range from at().
    return std::string(_listeners.at(listener) == Listener::Tls ? "https" : "http") + "://" + host + ":" +
           std::to_string(port(listener));
}

bool LogCollectionBackend::answer(const std::string& suffix, const Answer& answer, int count) {
    return command(R"({"do":"answer","path":)" + quoted(suffix) + R"(,"count":)" + std::to_string(count) + "," +
                   answerMembers(answer) + "}");
}

bool LogCollectionBackend::setDefault(const std::string& suffix, const Answer& answer) {
    return command(R"({"do":"default","path":)" + quoted(suffix) + "," + answerMembers(answer) + "}");
}

bool LogCollectionBackend::stop(std::size_t listener) {
    return command(R"({"do":"stop","listener":)" + std::to_string(listener) + "}");
}

bool LogCollectionBackend::start(std::size_t listener) {
    return command(R"({"do":"start","listener":)" + std::to_string(listener) + "}");
}

// Sends one command and waits up to ten seconds for its confirmation, so a test that goes on after
// true knows the peer has carried it out. Commands go one at a time, since a confirmation does not
// say which command it belongs to.
bool LogCollectionBackend::command(const std::string& json) {
    if (!_process->writeInput(json + "\n")) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = _process->readLine(std::chrono::milliseconds(100));
        // A quiet tenth of a second only leads to another try, and a request reported ahead of the
        // confirmation is stored rather than lost. The first line that is neither decides the
        // result.
        if (!line || take(*line)) {
            continue;
        }
        rapidjson::Document report;
        report.Parse(line->c_str());
        return !report.HasParseError() && report.IsObject() && textOf(report, "report") == "done" &&
               !report.HasMember("error");
    }
    return false;
}

bool LogCollectionBackend::take(const std::string& line) {
    rapidjson::Document report;
    // False leaves the line to the caller: command() then reads it as its confirmation, while
    // poll() drops it.
    if (report.Parse(line.c_str()).HasParseError() || !report.IsObject() || textOf(report, "report") != "request") {
        return false;
    }
    Request request;
    request.listener = intOf(report, "listener");
    request.number = intOf(report, "number");
    request.method = textOf(report, "method");
    request.path = textOf(report, "path");
    request.body = textOf(report, "body");
    if (report.HasMember("headers") && report["headers"].IsObject()) {
        for (const auto& header : report["headers"].GetObject()) {
            if (header.value.IsString()) {
                request.headers[header.name.GetString()] = header.value.GetString();
            }
        }
    }
    _requests.push_back(std::move(request));
    return true;
}

void LogCollectionBackend::poll() {
    // A zero timeout ends the loop as soon as no line is ready.
    while (const auto line = _process->readLine(std::chrono::milliseconds(0))) {
        take(*line);
    }
}

std::vector<LogCollectionBackend::Request> LogCollectionBackend::requests(const std::string& suffix) const {
    std::vector<Request> matching;
    for (const Request& request : _requests) {
        if (endsWith(request.path, suffix)) {
            matching.push_back(request);
        }
    }
    return matching;
}

}  // namespace testsupport
