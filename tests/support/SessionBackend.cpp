#include "support/SessionBackend.h"

#include <utility>

namespace testsupport {

std::string SessionBackendReport::messageName() const {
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
                                          const std::optional<TestCertificate>& certificate) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/session_backend.py",
                                  "--generated", generated};
    if (certificate) {
        argv.insert(argv.end(), {"--cert", certificate->certificate, "--key", certificate->key});
    }
    return argv;
}

}  // namespace

SessionBackend::SessionBackend(const std::string& generated, const std::optional<TestCertificate>& certificate)
    : ScriptedPeer(backendArguments(generated, certificate)) {}

std::optional<std::size_t> SessionBackend::waitForMessage(const std::string& name, int connection,
                                                          std::chrono::milliseconds timeout, std::size_t from) {
    return waitFor(
        [&](const Report& report) {
            return report.kind() == "received" && (connection == 0 || report.connection() == connection) &&
                   report.messageName() == name;
        },
        timeout, from);
}

std::vector<SessionBackend::Report> SessionBackend::received(int connection) const {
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

std::string SessionBackend::accept(const std::vector<std::string>& missedEvents) {
    std::string list;
    for (const auto& event : missedEvents) {
        list += (list.empty() ? "" : ",") + event;
    }
    return R"({"do":"accept","missed":[)" + list + "]}";
}

std::string SessionBackend::event(const std::string& event) { return R"({"do":"event","event":)" + event + "}"; }

}  // namespace testsupport
