/*
 * Gives each UI test a freshly reset application object on a virtual run loop and a temporary
 * bundle. The constructor hands the loop to the application before it creates the scheduler, which
 * ticks on that same loop and clock every 10 ms. The destructor lets go of the scheduler first,
 * and the global settings are put back last.
 */
#include "support/ui/UiFixture.h"

#include "common/logging/ILogger.h"
#include "macos/BundleResources.h"
#include "macos/ProcessInfo.h"
#include "macos/appkit/Application.h"
#include "support/TempDir.h"

#include <filesystem>

namespace testsupport {

namespace {
constexpr std::int64_t kTickIntervalMs = 10;
}  // namespace

void writeUiBundleResources(const TempDir& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QUILLON_SOURCE_DIR) + "/resources")) {
        if (entry.path().extension() == ".json") {
            folder.write(entry.path().filename().string(), readFile(entry.path().string()));
        }
    }
    folder.write("messages.bin", readFile(QUILLON_UI_TEST_CATALOGUE));
}

UiFixture::UiFixture() {
    macos::Application::shared().reset();
    macos::Application::shared().setRunLoop(&_loop);
    macos::resetProcessInfo();
    writeUiBundleResources(_resources);
    macos::setMainBundleResourcePath(_resources.path());
    _scheduler = common::TaskSchedulerMac::create(kTickIntervalMs, common::ILogger::create("TaskScheduler"),
                                                  _loop.clock(), _loop);
}

UiFixture::~UiFixture() {
    _scheduler.reset();
    // The delegate and its windows go while the loop is still there.
    macos::Application::shared().reset();
    macos::resetProcessInfo();
    // An empty path, since this global setting outlives the fixture's folder.
    macos::setMainBundleResourcePath("");
}

}  // namespace testsupport
