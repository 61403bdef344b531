#pragma once

// What the tests of the adapter's network side share: a platform over the
// real keychain and proxy-settings stand-ins in the test's folder, TLS peers'
// certificates from a test CA that the trust stand-in holds, and the task
// queues run until a condition holds.
#include "PlatformFixture.h"

#include "support/PlatformNetworkSettings.h"

#include <functional>

namespace qtplatformtest {

using testsupport::kProxiedHost;
using NetworkSettings = testsupport::PlatformNetworkSettings;

inline std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

class NetworkTest : public LoggedTest {
protected:
    // Runs the scheduler's due tasks until the condition holds; false when
    // it does not within the (real) time.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
        return testsupport::tickUntil(*scheduler, condition, timeout);
    }
    // Runs the due tasks for a while, for what must not happen.
    void runFor(std::chrono::milliseconds duration) {
        runUntil([] { return false; }, duration);
    }

    // One GET executed to its end: "finished true", or the error and
    // "finished false"; with the body it brought.
    struct Fetched {
        std::vector<std::string> events;
        std::string body;
    };
    Fetched fetch(const std::string& url) {
        auto query = platform->createQuery();
        Fetched fetched;
        query->setErrorHandler([&](IHttpQuery::Error error) { fetched.events.push_back("error " + toString(error)); });
        query->setFinishedHandler([&](bool ok) { fetched.events.push_back(ok ? "finished true" : "finished false"); });
        query->setUrl(url);
        query->execute();
        EXPECT_TRUE(runUntil([&] {
            return !fetched.events.empty() && fetched.events.back().rfind("finished", 0) == 0;
        })) << logText();
        fetched.body = query->getStringResponse();
        return fetched;
    }

    NetworkSettings settings{folder};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform = createQtCorePlatform(scheduler, *credentials, "qtplatform_tests", "en");
};

}  // namespace qtplatformtest
