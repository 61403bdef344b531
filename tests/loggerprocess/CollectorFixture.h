#pragma once

// What the log collector's tests share: a collector over test parameters with
// manual timers and a recorded quit, the log-collection stand-in with a plain
// listener (the upload address) and two TLS ones (the one a token answer
// names, since an answer is taken only with an https address, and the token
// endpoint), with a certificate of a test CA the trust stand-in holds, and
// the uploads as they arrived.
#include "loggerprocess/LogCollector.h"
#include "loggerprocess/NetworkProxyFactory.h"

#include "QtMessages.h"

#include "support/LogCollectionBackend.h"
#include "support/MemoryParams.h"
#include "support/PlatformNetworkSettings.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxyFactory>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace loggerprocesstest {

using loggerprocess::LogCollector;
using testsupport::LogCollectionBackend;

// A timer the test fires.
class ManualTimer final : public loggerprocess::ITimer {
public:
    void start(std::chrono::milliseconds interval, Mode mode, std::function<void()> timeout) override {
        _interval = interval;
        _mode = mode;
        _timeout = std::move(timeout);
        _active = true;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

    std::chrono::milliseconds interval() const { return _interval; }
    // Runs the timeout once, as the event loop would, when the timer runs.
    void fire() {
        if (!_active) {
            return;
        }
        if (_mode == Mode::SingleShot) {
            _active = false;
        }
        const auto timeout = _timeout;
        timeout();
    }

private:
    std::chrono::milliseconds _interval{0};
    Mode _mode = Mode::Repeating;
    std::function<void()> _timeout;
    bool _active = false;
};

// The token endpoint's answer naming a new address and token.
inline std::string tokenAnswer(const std::string& url, const std::string& token) {
    return R"({"MonitoringUrl": ")" + url + R"(", "MonitoringToken": ")" + token + R"("})";
}

class CollectorTest : public testing::Test {
protected:
    static constexpr std::size_t kUploads = 0;  // the upload address's listener
    static constexpr std::size_t kSecond = 1;   // the one a token answer names (TLS)
    static constexpr std::size_t kToken = 2;    // the token endpoint (TLS)

    CollectorTest() {
        application();
        loggerprocess::installNetworkSettings();
        params.values = {{"MonitoringToken", "mt-1"}, {"MonitoringUrl", backend.url(kUploads)},
                         {"HostId", "host-1"},        {"InstallationId", "inst-1"},
                         {"DeviceId", "dev-1"},       {"CompanyId", "co-1"},
                         {"DeviceToken", "dt-1"},     {"BaseUrl", backend.url(kToken)}};
    }
    ~CollectorTest() override {
        collector.reset();
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }

    void make(common::IParams& parameters, LogCollector::Settings settings = {}) {
        LogCollector::Environment environment;
        environment.createTimer = [this](LogCollector::TimerRole role) {
            auto timer = std::make_unique<ManualTimer>();
            timers[role] = timer.get();
            return timer;
        };
        environment.quit = [this] { ++quits; };
        collector = std::make_unique<LogCollector>(nullptr, parameters, settings, std::move(environment));
        QObject::connect(collector.get(), &LogCollector::requestFailed,
                         [this](const QString& text) { failures.push_back(text.toStdString()); });
    }
    void make() { make(params); }

    // Records "<prefix> <n>" for n in [from, from + count).
    void add(int count, const std::string& prefix = "record", int from = 0) {
        for (int n = from; n < from + count; ++n) {
            collector->addLog(
                QJsonDocument(QJsonObject{{"app", "Service"},
                                          {"level", "Info"},
                                          {"message", QString::fromStdString(prefix + " " + std::to_string(n))}}));
        }
    }
    void fire(LogCollector::TimerRole role) { timers.at(role)->fire(); }

    std::vector<LogCollectionBackend::Request> uploads(int listener = -1) {
        backend.poll();
        std::vector<LogCollectionBackend::Request> found;
        for (const auto& request : backend.requests(LogCollectionBackend::kUploadPath)) {
            if (listener < 0 || request.listener == listener) {
                found.push_back(request);
            }
        }
        return found;
    }
    std::vector<LogCollectionBackend::Request> tokenRequests() {
        backend.poll();
        return backend.requests(LogCollectionBackend::kTokenPath);
    }
    bool until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
        return runUntil(condition, timeout, [this] { backend.poll(); });
    }
    bool waitForUploads(std::size_t count, int listener = -1) {
        return until([&] { return uploads(listener).size() >= count; });
    }
    // Lets the event loop run for a while, for what must not happen.
    void settle(std::chrono::milliseconds duration = 300ms) {
        until([] { return false; }, duration);
    }
    static QJsonObject body(const LogCollectionBackend::Request& request) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    }
    // The messages of the upload's events, in order.
    static std::vector<std::string> messagesOf(const LogCollectionBackend::Request& request) {
        std::vector<std::string> texts;
        for (const QJsonValue& event : body(request)["Records"].toObject()["events"].toArray()) {
            texts.push_back(event.toObject()["message"].toString().toStdString());
        }
        return texts;
    }
    static std::vector<std::string> numbered(const std::string& prefix, int count, int from = 0) {
        std::vector<std::string> texts;
        for (int n = from; n < from + count; ++n) {
            texts.push_back(prefix + " " + std::to_string(n));
        }
        return texts;
    }

    testsupport::TempDir folder;
    testsupport::ScopedMainExecutable mainExecutable{folder.file("app/LoggerProcess")};
    testsupport::PlatformNetworkSettings network{folder};
    LogCollectionBackend backend{{LogCollectionBackend::Listener::Plain, LogCollectionBackend::Listener::Tls,
                                  LogCollectionBackend::Listener::Tls},
                                 network.server};
    QtMessages messages;
    testsupport::MemoryParams params;
    std::map<LogCollector::TimerRole, ManualTimer*> timers;
    std::vector<std::string> failures;
    int quits = 0;
    std::unique_ptr<LogCollector> collector;
};

}  // namespace loggerprocesstest
