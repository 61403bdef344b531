#pragma once

#include "support/Subprocess.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// One report line of a scripted peer: a JSON object with its kind under
// "report".
class PeerReport {
public:
    explicit PeerReport(std::string line);

    const std::string& line() const { return _line; }
    std::string kind() const;
    // The connection it concerns, counted from 1; 0 for none.
    int connection() const;
    // Seconds on the peer's monotonic clock; 0 when it has none.
    double time() const;
    // The member at the path of names, or null.
    const rapidjson::Value* at(std::initializer_list<const char*> path) const;
    // The text at the path; empty when there is none.
    std::string text(std::initializer_list<const char*> path) const;

private:
    std::string _line;
    std::shared_ptr<rapidjson::Document> _document;
};

// A Python peer of tests/peers/ that the test scripts through its standard
// input, one JSON command a line, and that reports on its standard output,
// one JSON object a line, each read as a Report (a PeerReport or a kind of
// it): it starts with a "listening" report and answers each command with a
// "done" report. Killed when the object goes.
template <typename Report = PeerReport>
class ScriptedPeer {
public:
    // Throws std::runtime_error when the peer does not report that it
    // listens.
    explicit ScriptedPeer(const std::vector<std::string>& argv) {
        _process = std::make_unique<Subprocess>(argv, std::vector<std::string>{}, true);
        const auto line = _process->readLine(std::chrono::seconds(20));
        if (!line) {
            throw std::runtime_error(argv.at(1) + " did not start");
        }
        _listening.emplace(*line);
        const auto* port = _listening->at({"port"});
        if (_listening->kind() != "listening" || port == nullptr || !port->IsInt()) {
            throw std::runtime_error(argv.at(1) + " did not start listening: " + *line);
        }
        _port = static_cast<std::uint16_t>(port->GetInt());
    }
    virtual ~ScriptedPeer() = default;
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // The "listening" report.
    const Report& listening() const { return *_listening; }
    std::uint16_t port() const { return _port; }

    // Sends the command and waits for its "done" report; false when the
    // peer reported an error or did not answer in time.
    bool command(const std::string& json, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const std::size_t from = _reports.size();
        if (!_process->writeInput(json + "\n")) {
            return false;
        }
        const auto done = waitForKind("done", timeout, from);
        return done && _reports[*done].at({"error"}) == nullptr;
    }
    // The first report from `from` on (counting every report read so far)
    // that matches, reading more while none does, up to the timeout; its
    // index, or nothing.
    std::optional<std::size_t> waitFor(const std::function<bool(const Report&)>& match,
                                       std::chrono::milliseconds timeout, std::size_t from = 0) {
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
    // The first report of that kind.
    std::optional<std::size_t> waitForKind(const std::string& kind, std::chrono::milliseconds timeout,
                                           std::size_t from = 0) {
        return waitFor([&](const Report& report) { return report.kind() == kind; }, timeout, from);
    }

    // Every report read so far, in order.
    const std::vector<Report>& reports() const { return _reports; }

private:
    bool readReport(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto line = _process->readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line) {
            return false;
        }
        _reports.emplace_back(*line);
        return true;
    }

    std::unique_ptr<Subprocess> _process;
    std::optional<Report> _listening;
    std::uint16_t _port = 0;
    std::vector<Report> _reports;
};

}  // namespace testsupport
