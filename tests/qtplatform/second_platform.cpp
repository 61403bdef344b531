// Makes a second platform while the first one runs; the process must end
// there, with the fatal message written to the log file given as argument.
#include "qtplatform/QtCorePlatform.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/logging/FileSink.h"
#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/scheduler/TaskScheduler.h"

#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    common::Logger::init("SecondPlatform", common::ILogger::Level::Trace);
    common::Logger::addSink(std::make_shared<common::FileSink>(argv[1], 1u << 20), true, false);
    auto logger = common::ILogger::create("SecondPlatform");
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto credentials = common::credentialstorage::ICredentialStorage::create();
    auto first = createQtCorePlatform(scheduler, *credentials, argv[0], "");
    auto second = createQtCorePlatform(scheduler, *credentials, argv[0], "");
    logger->error("second platform made");
    common::Logger::stop();
    return 0;
}
