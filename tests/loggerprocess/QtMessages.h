#pragma once

// The Qt side of the logger process's tests: the one application object of
// the test binary, the event loop turned until a condition holds, and the
// Qt messages of the process recorded for the test to read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace loggerprocesstest {

using namespace std::chrono_literals;

// Made once and destroyed when the last test has run, before the test main
// counts the descriptors left open; Qt's globals do not survive a second
// application object.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "loggerprocess_tests";
    static char* argv[] = {name, nullptr};
    class Application final : public testing::Environment {
    public:
        QCoreApplication& get() {
            if (!_app) {
                // Qt's GLib dispatcher would run this thread on GLib's
                // default context, whose wake-up descriptor is never
                // released; Qt's own dispatcher releases everything.
                qputenv("QT_NO_GLIB", "1");
                _app = std::make_unique<QCoreApplication>(argc, argv);
                // No plugins: the bearer plugins would start a thread that
                // outlives the test.
                QCoreApplication::setLibraryPaths(QStringList());
            }
            return *_app;
        }
        void TearDown() override { _app.reset(); }

    private:
        std::unique_ptr<QCoreApplication> _app;
    };
    static Application* environment = static_cast<Application*>(testing::AddGlobalTestEnvironment(new Application));
    return environment->get();
}

// Turns the event loop, calling `poll` between turns, until the condition
// holds; false when it does not within the time.
inline bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s,
                     const std::function<void()>& poll = {}) {
    application();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (poll) {
            poll();
        }
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The process's Qt messages while it lives, each as "<category>: <text>",
// handed on to the handler installed before.
class QtMessages {
public:
    QtMessages() {
        instance() = this;
        _previous = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages() {
        qInstallMessageHandler(_previous);
        instance() = nullptr;
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }
    // Lines that contain the text.
    std::size_t count(const std::string& text) const {
        std::size_t found = 0;
        for (const std::string& line : lines()) {
            found += line.find(text) != std::string::npos ? 1 : 0;
        }
        return found;
    }
    bool has(const std::string& text) const { return count(text) != 0; }
    std::string all() const {
        std::string text;
        for (const std::string& line : lines()) {
            text += line + "\n";
        }
        return text;
    }

private:
    static QtMessages*& instance() {
        static QtMessages* current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (QtMessages* self = instance()) {
            {
                std::lock_guard<std::mutex> lock(self->_mutex);
                self->_lines.push_back(std::string(context.category != nullptr ? context.category : "default") + ": " +
                                       message.toStdString());
            }
            if (self->_previous != nullptr) {
                self->_previous(type, context, message);
            }
        }
    }

    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
    QtMessageHandler _previous = nullptr;
};

}  // namespace loggerprocesstest
