#pragma once

#include "support/Subprocess.h"
#include "support/TestCertificates.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// tests/peers/log_collection_backend.py: a scripted stand-in for the
// log-collection service and the backend's token endpoint, on ephemeral
// loopback ports (HTTP, or HTTPS with the certificate). It answers each
// request as scripted (status, body, delay, a dropped connection), reports
// every request as it came, and stops and starts a listener on demand.
// Reports are read by poll(), which never waits, so that a test can keep its
// own event loop turning meanwhile. Killed when the object goes.
class LogCollectionBackend {
public:
    enum class Listener { Plain, Tls };

    //     Answer::of(403), Answer::of(200, R"({"a": 1})").after(1.5),
    //     Answer::dropped().onlyFor("record 7")
    struct Answer {
        int status = 200;
        std::string body;
        double delaySeconds = 0;
        bool drop = false;
        // Only for a request whose body holds this text (empty: any).
        std::string contains;

        static Answer of(int status, std::string body = std::string()) {
            Answer answer;
            answer.status = status;
            answer.body = std::move(body);
            return answer;
        }
        // The connection closes without an answer.
        static Answer dropped() {
            Answer answer;
            answer.drop = true;
            return answer;
        }
        Answer after(double seconds) const {
            Answer answer = *this;
            answer.delaySeconds = seconds;
            return answer;
        }
        Answer onlyFor(std::string text) const {
            Answer answer = *this;
            answer.contains = std::move(text);
            return answer;
        }
    };

    struct Request {
        int listener = 0;
        int number = 0;
        std::string method;
        // The request target as sent.
        std::string path;
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;
    };

    // Throws std::runtime_error when it does not start listening.
    explicit LogCollectionBackend(const std::vector<Listener>& listeners,
                                  const std::optional<TestCertificate>& certificate = std::nullopt);

    std::uint16_t port(std::size_t listener) const { return _ports.at(listener); }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string url(std::size_t listener, const std::string& host = "127.0.0.1") const;

    // The next `count` requests whose path ends with the suffix get the
    // answer; then the default (200, empty, unless set).
    bool answer(const std::string& suffix, const Answer& answer, int count = 1);
    bool setDefault(const std::string& suffix, const Answer& answer);
    bool stop(std::size_t listener);
    bool start(std::size_t listener);

    // Takes in the reports that have arrived, without waiting.
    void poll();
    // The requests reported so far whose path ends with the suffix, in order.
    std::vector<Request> requests(const std::string& suffix = "") const;
    // Every request reported so far, in order, without a copy (for a reader
    // that keeps up with many).
    const std::vector<Request>& allRequests() const { return _requests; }

    // The stand-in's process (a benchmark reads its CPU time).
    pid_t pid() const;

    static constexpr const char* kUploadPath = "/api/sendEvents";
    static constexpr const char* kTokenPath = "/Unattended/api/RequestMiddenToken";

private:
    bool command(const std::string& json);
    // One report line; false when it was not a request.
    bool take(const std::string& line);

    std::vector<Listener> _listeners;
    std::unique_ptr<Subprocess> _process;
    std::vector<std::uint16_t> _ports;
    std::vector<Request> _requests;
};

}  // namespace testsupport
