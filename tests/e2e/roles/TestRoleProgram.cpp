// A service role's executable with a small application of its own in place of
// the role's real one: it runs a few ticks of the main-thread scheduler and
// quits, so the process skeleton around it can be run end to end. Steered by
// its parameters:
//   -TestTicks N        quit after N ticks (default 3)
//   -TestQuitFile PATH  instead, quit at the first tick at which PATH exists
//   -TestInitFails      init returns false
//   -TestCrashSignal S  raise signal S on the last tick instead of quitting
//   -TestUninstall, -TestCleanup   ask the skeleton for them after the loop
//   -TestInHouseLog     init logs a Notice (with a CR LF inside), a Debug and
//                       an Info line from an in-house thread
//   -TestAfterShutdown PATH   after the role's main has returned, log an
//                       in-house line and write into PATH whether an
//                       in-house logger was left
// Every start appends "<pid> <cwd> <arguments...>" to started.txt in the
// application's data folder, and writes the parameters a role's application
// reads at its start, one "Name=value" a line, into seen.txt beside it. The
// application logs one record of each level, "early <level>", in init and one,
// "late <level>", when it quits, and in init the bound of its extractions
// ("unzip byte limit N", under a logger of its own).
#include "common/application/IApplication.h"
#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "common/handler/ServiceRoleMain.h"
#include "inputlib/ZQXLogger.h"
#include "inputlib/ZQXThread.h"
#include "macos/Unzip.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

void logFromAnInHouseThread(void*) {
    ZQXLog(ZQXLOG_NOTICE, "TISrv", "CZQXTerminalInputServer", "in-house notice\r\nfrom thread %d", 7);
    ZQXLog(ZQXLOG_DEBUG, "TISrv", "CZQXTerminalInputServer", "in-house debug");
    ZQXLog(ZQXLOG_INFO, L"ZQXKeyboard", L"Layout", L"in-house info %hs", "wide");
}

class TestApplication final : public common::Application {
public:
    TestApplication(const Arguments& arguments, common::ITaskScheduler& scheduler, common::IParams& params)
        : Application(arguments, params), _scheduler(scheduler) {}

    bool init() override {
        const auto folder = common::util::getUserWritePath();
        {
            std::ofstream seen((folder / "seen.txt").string(), std::ios::trunc);
            for (const char* name : {"SessionId", "CompanyId", "PinCode", "MonitoringUrl", "MonitoringToken",
                                     "DeviceToken", "CompanyToken"}) {
                seen << name << '=' << _params.getValue(name, "") << '\n';
            }
        }
        std::ofstream started((folder / "started.txt").string(), std::ios::app);
        started << ::getpid() << ' ' << common::util::getWorkingPath();
        for (const auto& argument : _arguments) {
            started << ' ' << argument;
        }
        started << '\n';
        started.close();
        if (_params.getValueAs<bool>("TestInitFails", false)) {
            return false;
        }
        _uninstallNeeded = _params.getValueAs<bool>("TestUninstall", false);
        _cleanupNeeded = _params.getValueAs<bool>("TestCleanup", false);
        logEveryLevel("early");
        common::ILogger::create("TestUnzipLimit")
            ->info("unzip byte limit %llu", static_cast<unsigned long long>(macos::unzipByteLimit()));
        if (_params.getValueAs<bool>("TestInHouseLog", false)) {
            CZQXThread thread("InHouseLogger", &logFromAnInHouseThread, nullptr);
            thread.Start(0);
            thread.Wait(ZQX_INFINITE);
        }
        const int ticks = _params.getValueAs<int>("TestTicks", 3);
        const int crashSignal = _params.getValueAs<int>("TestCrashSignal", 0);
        const std::string quitWhen = _params.getValue("TestQuitFile", "");
        _queue = _scheduler.getTaskQueue("TestApplication");
        _queue->push(
            [this, ticks, crashSignal, quitWhen](bool& reschedule, common::ITaskQueue::TaskId) {
                ++_ticks;
                reschedule = quitWhen.empty() ? _ticks < ticks : ::access(quitWhen.c_str(), F_OK) != 0;
                if (!reschedule && crashSignal != 0) {
                    std::raise(crashSignal);
                }
                if (!reschedule) {
                    quit();
                }
            },
            // Waiting for a file polls gently, leaving the ticks to the
            // skeleton's own tasks.
            quitWhen.empty() ? 0 : 50);
        return true;
    }

    void quit() override {
        logEveryLevel("late");
        _scheduler.quit();
    }

private:
    void logEveryLevel(const char* when) const {
        _logger->trace("%s Trace", when);
        _logger->debug("%s Debug", when);
        _logger->info("%s Info", when);
        _logger->warning("%s Warning", when);
        _logger->error("%s Error", when);
        _logger->fatal("%s Fatal", when);
    }

    const std::unique_ptr<common::ILogger> _logger = common::ILogger::create("TestApplication");
    common::ITaskScheduler& _scheduler;
    std::unique_ptr<common::ITaskQueue> _queue;
    int _ticks = 0;
};

}  // namespace

int main(int argc, char** argv) {
    common::IApplication::extendedCreateDelegate =
        [](const common::IApplication::Arguments& arguments, common::ITaskScheduler& scheduler,
           common::IParams& params, QtCorePlatform*, std::shared_ptr<extension::EventLoopEnvironment>&,
           std::shared_ptr<common::metrics::IMetricsCollector>&, common::ISafeStore*,
           std::unique_ptr<common::IConnectionController>) -> std::unique_ptr<common::IApplication> {
        return std::make_unique<TestApplication>(arguments, scheduler, params);
    };
    // The role's skeleton without the role's main, which would install the
    // role's own application.
#ifdef QUILLON_TEST_ROLE_UNATTENDED
    const int result = common::handler::runServiceRole(argc, argv, helper::ApplicationType::Unattended);
#else
    const int result = common::handler::runServiceRole(argc, argv, helper::ApplicationType::Attended);
#endif
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-TestAfterShutdown") == 0) {
            ZQXLog(ZQXLOG_ERROR, "TISrv", "CZQXTerminalInputServer", "after shut-down");
            std::ofstream(argv[i + 1]) << (g_pZQXLogger == nullptr ? "no in-house logger" : "in-house logger left");
        }
    }
    return result;
}
