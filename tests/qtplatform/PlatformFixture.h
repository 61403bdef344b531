#pragma once

// What the tests of the platform adapter share: one platform per test (each
// test runs in a process of its own), the log it writes, the local-socket peer
// of tests/peers, and a thread-safe inbox for what handlers receive.
#include "qtplatform/QtCorePlatform.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "support/LocalSocketPeer.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/FakeKeychain.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qtplatformtest {

using namespace std::chrono_literals;

// Texts handed to a message handler on the Qt thread.
class Inbox {
public:
    void add(const std::string& message) {
        std::lock_guard<std::mutex> lock(_mutex);
        _messages.push_back(message);
        _changed.notify_all();
    }
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _messages.size() >= count; });
    }
    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _messages;
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _messages;
};

// Keeps the adapter's Qt thread busy for `duration` from about when this
// returns: what is queued to it meanwhile waits behind. Any adapter object
// serves as the way to the thread.
template <typename AdapterObject>
void holdQtThread(AdapterObject& onThread, std::chrono::milliseconds duration) {
    auto* object = dynamic_cast<QObject*>(&onThread);
    ASSERT_NE(object, nullptr);
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> holding = started->get_future();
    ASSERT_TRUE(QMetaObject::invokeMethod(
        object,
        [started, duration] {
            started->set_value();
            std::this_thread::sleep_for(duration);
        },
        Qt::QueuedConnection));
    ASSERT_EQ(holding.wait_for(10s), std::future_status::ready);
}

using testsupport::hexOf;
using testsupport::SocketPeer;

// What every test of the adapter has: the process log it writes and a
// temporary folder.
class LoggedTest : public ::testing::Test {
protected:
    bool logged(const std::string& text, std::chrono::milliseconds timeout = 10s) const {
        return capture.sink().waitForMessage(text, timeout);
    }
    std::size_t countLogged(const std::string& text) const {
        std::size_t count = 0;
        for (const std::string& message : capture.sink().messages()) {
            count += message.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    // Waits until everything logged before has reached the sink.
    void settle() {
        static int marks = 0;
        const std::string mark = "settled " + std::to_string(++marks);
        common::ILogger::create("Test")->info("%s", mark.c_str());
        ASSERT_TRUE(capture.sink().waitForMessage(mark));
    }
    // Everything logged so far, for failure messages.
    std::string logText() const {
        std::string text;
        for (const std::string& message : capture.sink().messages()) {
            text += message + "\n";
        }
        return text;
    }

    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    testsupport::TempDir folder;
};

class PlatformTest : public LoggedTest {
protected:
    // A socket name of this test alone: a path in its temporary folder.
    std::string socketPath(const std::string& name = "socket") const { return folder.file(name); }

    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create(std::make_shared<testsupport::FakeKeychain>());
    std::unique_ptr<QtCorePlatform> platform = createQtCorePlatform(scheduler, *credentials, "qtplatform_tests", "en");
};

}  // namespace qtplatformtest
