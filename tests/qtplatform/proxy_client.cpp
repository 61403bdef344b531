// A process of its own making one HTTP query through the system's proxy, for
// the test that shows credentials stored by one process serve the next:
//
//     proxy_client STANDINS_JSON URL LOG_FILE
//
// Exit code 0 when the query succeeded, 1 when it failed, 2 on bad use.
#include "qtplatform/QtCorePlatform.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/logging/FileSink.h"
#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/scheduler/TaskScheduler.h"
#include "macos/StandInSettings.h"

#include <atomic>
#include <chrono>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 4 || !macos::applyStandInSettings(argv[1])) {
        return 2;
    }
    common::Logger::init("ProxyClient", common::ILogger::Level::Trace);
    common::Logger::addSink(std::make_shared<common::FileSink>(argv[3], 1u << 20), true, false);
    auto logger = common::ILogger::create("ProxyClient");
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto credentials = common::credentialstorage::ICredentialStorage::create();
    int result = 1;
    {
        auto platform = createQtCorePlatform(scheduler, *credentials, argv[0], "");
        platform->setProxyCredentialsRequestedHandler(
            [&logger](const std::string& proxy) { logger->info("the user is asked for %s", proxy.c_str()); });
        auto query = platform->createQuery();
        bool done = false;
        query->setFinishedHandler([&](bool succeeded) {
            result = succeeded ? 0 : 1;
            done = true;
        });
        query->setUrl(argv[2]);
        query->execute();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        scheduler->runTasksUntil([&] { return !done && std::chrono::steady_clock::now() < deadline; });
    }
    logger->info("query %s", result == 0 ? "succeeded" : "failed");
    common::Logger::stop();
    return result;
}
